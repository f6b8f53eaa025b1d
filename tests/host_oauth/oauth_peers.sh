#!/usr/bin/env bash
# Starts or stops the servers of the OAuth and protocol-log tests, on
# 127.0.0.1 with ports of their own (the certificates name localhost):
#   24443 the token endpoint (token_endpoint.py), 24444 the same with a
#         certificate for another name
#   24661 aiosmtpd over implicit TLS, XOAUTH2 with the endpoint's access token
#   24662 the POP3 fake over implicit TLS, XOAUTH2 only (pop3_xoauth2.py)
# The PKI is made in DIR/pki; the endpoint's requests land in
# DIR/token.log, logins in DIR/<port>/auth.log.
#   oauth_peers.sh start DIR | oauth_peers.sh stop DIR
set -euo pipefail
action="$1"
dir="$2"
peers="$(cd "$(dirname "${BASH_SOURCE[0]}")/../peers" && pwd)"
python=/usr/bin/python3
[ -x "$python" ] || python=python3
export PYTHONPATH="$peers" PYTHONDONTWRITEBYTECODE=1
access='ya29.access/token'

stop() {
  local pids=()
  for f in "$dir"/*.pid; do
    [ -f "$f" ] || continue
    pids+=("$(cat "$f")")
    rm -f "$f"
  done
  [ "${#pids[@]}" -gt 0 ] || return 0
  kill "${pids[@]}" 2>/dev/null || true
  for _ in $(seq 1 50); do
    kill -0 "${pids[@]}" 2>/dev/null || return 0
    sleep 0.1
  done
  kill -9 "${pids[@]}" 2>/dev/null || true
}

wait_port() {
  for _ in $(seq 1 150); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; then return 0; fi
    sleep 0.1
  done
  echo "no server on 127.0.0.1:$1" >&2
  return 1
}

start() {
  stop
  rm -rf "$dir"
  mkdir -p "$dir/24661" "$dir/24662"
  chmod 0755 "$dir"
  "$peers/make_pki.sh" "$dir/pki"
  for endpoint in 24443:good 24444:wrongname; do
    "$python" "$peers/token_endpoint.py" --listen "127.0.0.1:${endpoint%%:*}" \
      --cert "$dir/pki/${endpoint#*:}.pem" --key "$dir/pki/${endpoint#*:}.key" --log "$dir/token.log" \
      --access "$access" >"$dir/${endpoint%%:*}.out" 2>&1 &
    echo $! >"$dir/${endpoint%%:*}.pid"
  done
  "$python" "$peers/tls_smtp.py" --listen 127.0.0.1:24661 --mode implicit \
    --cert "$dir/pki/good.pem" --key "$dir/pki/good.key" --outdir "$dir/24661" \
    --token "$access" >"$dir/24661.out" 2>&1 &
  echo $! >"$dir/24661.pid"
  "$python" "$peers/pop3_xoauth2.py" --listen 127.0.0.1:24662 \
    --cert "$dir/pki/good.pem" --key "$dir/pki/good.key" --token "$access" \
    --log "$dir/24662/auth.log" >"$dir/24662.out" 2>&1 &
  echo $! >"$dir/24662.pid"
  for port in 24443 24444 24661 24662; do wait_port "$port"; done
}

case "$action" in
  start) start ;;
  stop) stop ;;
  *) echo "usage: $0 start|stop DIR" >&2; exit 2 ;;
esac
