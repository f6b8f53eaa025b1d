#!/usr/bin/env bash
# Starts or stops the mail servers the connection tests talk to, on loopback
# addresses of their own: an aiosmtpd sink on 127.0.0.61:25 and Dovecot POP3
# on 127.0.0.62:110 with the mailbox "tester"/"secret" (PEERS_SMTP_ADDR and
# PEERS_POP3_ADDR choose other addresses).
#   peers.sh start DIR | peers.sh stop DIR
set -euo pipefail
action="$1"
dir="$2"
smtp_addr="${PEERS_SMTP_ADDR:-127.0.0.61}"
pop3_addr="${PEERS_POP3_ADDR:-127.0.0.62}"

stop() {
  local pids=()
  for f in smtp.pid dovecot.pid; do
    if [ -f "$dir/$f" ]; then pids+=("$(cat "$dir/$f")"); rm -f "$dir/$f"; fi
  done
  [ "${#pids[@]}" -gt 0 ] || return 0
  kill "${pids[@]}" 2>/dev/null || true
  # The next run listens on the same addresses: wait until they are free.
  for _ in $(seq 1 50); do
    kill -0 "${pids[@]}" 2>/dev/null || return 0
    sleep 0.1
  done
  kill -9 "${pids[@]}" 2>/dev/null || true
}

wait_port() {  # address port
  for _ in $(seq 1 100); do
    if (exec 3<>"/dev/tcp/$1/$2") 2>/dev/null; then return 0; fi
    sleep 0.1
  done
  echo "no server on $1:$2" >&2
  return 1
}

start() {
  stop
  mkdir -p "$dir"
  # The Debian interpreter carries the aiosmtpd package, whatever python3 is first on PATH.
  python=/usr/bin/python3
  [ -x "$python" ] || python=python3
  "$python" -m aiosmtpd -n -c aiosmtpd.handlers.Sink -l "$smtp_addr:25" \
    >"$dir/smtp.log" 2>&1 &
  echo $! >"$dir/smtp.pid"

  local user=dovecot
  id "$user" >/dev/null 2>&1 || user=nobody
  local uid gid
  uid="$(id -u "$user")"
  gid="$(id -g "$user")"
  mkdir -p "$dir/run" "$dir/home/tester/Maildir/new" "$dir/home/tester/Maildir/cur" "$dir/home/tester/Maildir/tmp"
  chown -R "$uid:$gid" "$dir/home"
  echo "tester:{PLAIN}secret" >"$dir/passwd"
  cat >"$dir/dovecot.conf" <<CONF
protocols = pop3
listen = $pop3_addr
base_dir = $dir/run
state_dir = $dir/run
log_path = $dir/dovecot.log
ssl = no
disable_plaintext_auth = no
auth_mechanisms = plain
auth_failure_delay = 0
first_valid_uid = $uid
passdb {
  driver = passwd-file
  args = scheme=PLAIN username_format=%u $dir/passwd
}
userdb {
  driver = static
  args = uid=$uid gid=$gid home=$dir/home/%u
}
mail_location = maildir:~/Maildir
service pop3-login {
  inet_listener pop3 {
    address = $pop3_addr
    port = 110
  }
}
service anvil {
  chroot =
}
service imap-login {
  chroot =
}
service pop3-login {
  chroot =
}
CONF
  dovecot -F -c "$dir/dovecot.conf" >>"$dir/dovecot.log" 2>&1 &
  echo $! >"$dir/dovecot.pid"
  wait_port "$smtp_addr" 25
  wait_port "$pop3_addr" 110
}

case "$action" in
  start) start ;;
  stop) stop ;;
  *) echo "usage: $0 start|stop DIR" >&2; exit 2 ;;
esac
