#!/usr/bin/env bash
# Starts or stops the TLS servers the component's TLS tests talk to, all on
# 127.0.0.1 with ports of their own (the certificates name localhost):
#   24651 aiosmtpd, implicit TLS        25871 aiosmtpd, STARTTLS + AUTH
#   24652..24655 implicit TLS with the expired, wrongname, unknownca and
#         selfsigned certificates       24656 a server of TLS 1.0 only
#   22525 plain aiosmtpd                22526 STARTTLS with injected text
#   24657 implicit TLS on ::1 only (IPv6)
#   24658 implicit TLS, AUTH for the Cyrillic "Пётр" / "пароль №1"
#   22527 plain SMTP that answers RCPT TO with "25 ok" (garbage)
#   22528 plain POP3 that sends a stray reply after STAT
#   465, 995 silent (a TLS server waiting for a ClientHello)
#   22529 sends a TLS record before anything else
#   25872 Postfix, STARTTLS required, SASL through the Dovecot below
#         (mail is taken only after AUTH, then discarded)
#   21101 Dovecot STLS, 29951 Dovecot POP3S: tester/secret, two messages,
#         the second of 20 MB
#   247xx cert_server.py, any login taken and logged to DIR/certs/PORT.log:
#         one server for each certificate case of make_pki.sh (the table
#         below), on 127.0.3.10 for names that are no localhost, on
#         127.0.0.1 for the localhost ones, on ::1 for the IPv6 address
#   24741..24743 renegotiate_server.py: a renegotiation with the same
#         certificate, then with the wrongname one, then the unknownca one
# The PKI is made in DIR/pki; messages land in DIR/<port>/mail.
#   tls_peers.sh start DIR | tls_peers.sh stop DIR
set -euo pipefail
action="$1"
dir="$2"
peers="$(cd "$(dirname "${BASH_SOURCE[0]}")/../peers" && pwd)"
python=/usr/bin/python3
[ -x "$python" ] || python=python3
export PYTHONPATH="$peers" PYTHONDONTWRITEBYTECODE=1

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

wait_port() {  # port [address]
  for _ in $(seq 1 150); do
    if (exec 3<>"/dev/tcp/${2:-127.0.0.1}/$1") 2>/dev/null; then return 0; fi
    sleep 0.1
  done
  echo "no server on 127.0.0.1:$1" >&2
  return 1
}

smtp() {  # port mode cert [extra...]
  local port="$1" mode="$2" cert="$3"
  shift 3
  mkdir -p "$dir/$port"
  "$python" "$peers/tls_smtp.py" --listen "${listen:-127.0.0.1}:$port" --mode "$mode" \
    --cert "$dir/pki/$cert.pem" --key "$dir/pki/$cert.key" --outdir "$dir/$port/mail" "$@" \
    >"$dir/$port/server.log" 2>&1 &
  echo $! >"$dir/$port.pid"
}

# kind address port certificate
cert_table="\
smtp 127.0.3.10 24701 star_com
smtp 127.0.3.10 24702 star_test
smtp 127.0.3.10 24703 partial
smtp 127.0.3.10 24704 star_tavrel
smtp 127.0.3.10 24705 star_couk
smtp 127.0.3.10 24706 ip
smtp 127.0.3.10 24707 ipdns
smtp 127.0.3.10 24708 ipwild
smtp 127.0.3.10 24709 cnonlyip
smtp 127.0.0.1 24710 cnonly
smtp 127.0.0.1 24711 cnbeside
smtp 127.0.0.1 24712 md5
smtp 127.0.0.1 24713 sha1
smtp 127.0.0.1 24714 rsa1024
smtp 127.0.0.1 24715 ec256
smtp 127.0.0.1 24716 ec224
smtp 127.0.0.1 24717 sha1chain
smtp 127.0.0.1 24718 good
smtp ::1 24719 ip
pop3 127.0.3.10 24721 ip
pop3 127.0.3.10 24722 ipdns
pop3 127.0.3.10 24723 cnonlyip
pop3 127.0.0.1 24724 md5
pop3 127.0.0.1 24725 rsa1024
closenotify 127.0.0.1 24740 good"

cert_servers() {
  local serve=()
  while read -r kind address port cert; do
    serve+=(--serve "$kind,$address,$port,$dir/pki/$cert.pem,$dir/pki/$cert.key")
  done <<<"$cert_table"
  "$python" "$peers/cert_server.py" --logdir "$dir/certs" "${serve[@]}" >"$dir/certs.log" 2>&1 &
  echo $! >"$dir/certs.pid"
}

fault() {  # port step... : a fault_server.py playing those steps
  local port="$1"
  shift
  mkdir -p "$dir/$port"
  printf '%s\n' "$@" >"$dir/$port/script"
  "$python" "$peers/fault_server.py" --listen "127.0.0.1:$port" --script "$dir/$port/script" \
    --log "$dir/$port/received" >"$dir/$port/server.log" 2>&1 &
  echo $! >"$dir/$port.pid"
}

renegotiating() {  # port [certificate after the renegotiation]
  local then=()
  [ -z "${2:-}" ] || then=(--then-cert "$dir/pki/$2.pem" --then-key "$dir/pki/$2.key")
  mkdir -p "$dir/$1"
  "$python" "$peers/renegotiate_server.py" --listen "127.0.0.1:$1" --cert "$dir/pki/good.pem" \
    --key "$dir/pki/good.key" "${then[@]}" --log "$dir/$1/renegotiations" >"$dir/$1/server.log" 2>&1 &
  echo $! >"$dir/$1.pid"
}

start() {
  stop
  rm -rf "$dir"
  mkdir -p "$dir"
  chmod 0755 "$dir"
  "$peers/make_pki.sh" "$dir/pki"
  smtp 24651 implicit good
  smtp 25871 starttls good
  smtp 24652 implicit expired
  smtp 24653 implicit wrongname
  smtp 24654 implicit unknownca
  smtp 24655 implicit selfsigned
  smtp 24656 implicit good --tls10-only
  listen=::1 smtp 24657 implicit good
  smtp 24658 implicit good --user "Пётр" --password "пароль №1"
  mkdir -p "$dir/22525"
  "$python" -m aiosmtpd -n -l 127.0.0.1:22525 -c smtp_sink.StoreHandler "$dir/22525/mail" \
    >"$dir/22525/server.log" 2>&1 &
  echo $! >"$dir/22525.pid"
  mkdir -p "$dir/22526"
  printf '%s\n' 'send 220 ready\r\n' recv 'send 250-hello\r\n250 STARTTLS\r\n' recv \
    'send 220 go ahead\r\n250-AUTH PLAIN\r\n250 injected\r\n' hang >"$dir/22526/script"
  "$python" "$peers/fault_server.py" --listen 127.0.0.1:22526 --script "$dir/22526/script" \
    --log "$dir/22526/received" >"$dir/22526/server.log" 2>&1 &
  echo $! >"$dir/22526.pid"
  fault 22527 'send 220 ready\r\n' recv 'send 250 hello\r\n' recv 'send 250 ok\r\n' recv \
    'send 25 ok\r\n'
  fault 22528 'send +OK ready\r\n' recv 'send +OK\r\n' recv 'send +OK in\r\n' recv \
    'send +OK 1 30\r\n+OK stray\r\n'
  fault 465 hang
  fault 995 hang
  fault 22529 'send \x16\x03\x03\x00\x02\x02\x28' hang
  mkdir -p "$dir/dovecot"
  printf 'Subject: first\r\n\r\nsmall\r\n' >"$dir/message1"
  "$python" - "$dir/message2" <<'PY'
import sys
line = b"x" * 998 + b"\r\n"
dotted = b"." + b"y" * 997 + b"\r\n"
with open(sys.argv[1], "wb") as f:
    f.write(b"Subject: big\r\n\r\n")
    for i in range(21000):
        f.write(dotted if i % 50 == 0 else line)
PY
  "$python" "$peers/dovecot.py" --dir "$dir/dovecot" --listen 127.0.0.1 --port 21101 \
    --pop3s-port 29951 --cert "$dir/pki/good.pem" --key "$dir/pki/good.key" \
    --message "$dir/message1" --message "$dir/message2" --auth-socket "$dir/auth-postfix" \
    >"$dir/dovecot.log" 2>&1 &
  echo $! >"$dir/dovecot.pid"
  cert_servers
  renegotiating 24741
  renegotiating 24742 wrongname
  renegotiating 24743 unknownca
  if [ -x /usr/lib/postfix/sbin/master ]; then
    for _ in $(seq 1 100); do [ -S "$dir/auth-postfix" ] && break; sleep 0.1; done
    mkdir -p "$dir/postfix"
    "$python" "$peers/postfix_tls.py" --dir "$dir/postfix" --listen 127.0.0.1:25872 \
      --cert "$dir/pki/good.pem" --key "$dir/pki/good.key" --sasl-socket "$dir/auth-postfix" \
      >"$dir/postfix.out" 2>&1 &
    echo $! >"$dir/postfix.pid"
  fi
  for port in 24651 25871 24652 24653 24654 24655 24656 24658 22525 22526 22527 22528 22529 465 995 21101 29951 24741 24742 24743; do
    wait_port "$port"
  done
  wait_port 24657 ::1
  while read -r _ address port _; do wait_port "$port" "$address"; done <<<"$cert_table"
  if [ -f "$dir/postfix.pid" ]; then wait_port 25872; fi
}

case "$action" in
  start) start ;;
  stop) stop ;;
  *) echo "usage: $0 start|stop DIR" >&2; exit 2 ;;
esac
