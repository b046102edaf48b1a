#!/usr/bin/env bash
# A throw-away MariaDB server for the tests of the MySQL dialect.
#   mariadb.sh start <dir>   data and temporary folders, socket, pid and log in <dir>; listens on
#                            127.0.0.1 on a free port; writes <dir>/env with QUORVEX_TEST_MYSQL_HOST,
#                            _PORT, _USER and _PASSWORD (user "quorvex", random password, all
#                            privileges).
#   mariadb.sh stop <dir>    shuts the server down and waits until it is gone.
# Runs as the current user (as root with --user=root); needs no systemd.
set -euo pipefail

usage() { echo "usage: $0 start|stop <dir>" >&2; exit 2; }
[ $# -eq 2 ] || usage
cmd="$1"
dir="$(cd "$2" && pwd)"

sock="$dir/mysqld.sock"
pidfile="$dir/mysqld.pid"
datadir="$dir/data"
# Each server's own temporary folder: a starting server deletes every "#sql" file in its
# temporary folder, so in the shared /tmp one server's start removed the temporary tables of
# another server that was installing its system tables or running a query at the time.
tmpdir="$dir/tmp"

user_args=()
[ "$(id -u)" -eq 0 ] && user_args=(--user=root)

free_port() {
  python3 - <<'EOF'
import socket
s = socket.socket()
s.bind(("127.0.0.1", 0))
print(s.getsockname()[1])
s.close()
EOF
}

random_secret() {
  # 24 random bytes as hex: no character that needs quoting in SQL or in the env file.
  od -An -N24 -tx1 /dev/urandom | tr -d ' \n'
}

start() {
  mkdir -p "$datadir" "$tmpdir"
  mariadb-install-db --no-defaults "${user_args[@]}" --datadir="$datadir" --tmpdir="$tmpdir" \
    --auth-root-authentication-method=normal --skip-test-db >"$dir/install.log" 2>&1 || {
    cat "$dir/install.log" >&2
    return 1
  }

  local port
  port="$(free_port)"
  mariadbd --no-defaults "${user_args[@]}" --datadir="$datadir" --tmpdir="$tmpdir" --socket="$sock" \
    --pid-file="$pidfile" --port="$port" --bind-address=127.0.0.1 \
    --log-error="$dir/server.log" --innodb-buffer-pool-size=64M \
    --innodb-flush-log-at-trx-commit=2 --character-set-server=utf8mb4 \
    --collation-server=utf8mb4_unicode_ci >/dev/null 2>&1 &
  local server=$!

  local i
  for i in $(seq 1 300); do
    if mariadb-admin --no-defaults --socket="$sock" -uroot ping >/dev/null 2>&1; then
      break
    fi
    sleep 0.1
  done
  if ! mariadb-admin --no-defaults --socket="$sock" -uroot ping >/dev/null 2>&1; then
    echo "mariadb.sh: server did not come up" >&2
    cat "$dir/server.log" >&2 || true
    # A server still busy starting may not have written its pid file, so that stop would not
    # find it: it is ended here, and nothing of it outlives the failed start.
    end_process "$server"
    return 1
  fi

  local password rootpw
  password="$(random_secret)"
  rootpw="$(random_secret)"
  # Only the socket account of root stays, with a random password, so that nothing on the
  # machine can log in to the test server without the env file.
  mariadb --no-defaults --socket="$sock" -uroot <<EOF
CREATE USER 'quorvex'@'127.0.0.1' IDENTIFIED BY '$password';
CREATE USER 'quorvex'@'localhost' IDENTIFIED BY '$password';
GRANT ALL PRIVILEGES ON *.* TO 'quorvex'@'127.0.0.1' WITH GRANT OPTION;
GRANT ALL PRIVILEGES ON *.* TO 'quorvex'@'localhost' WITH GRANT OPTION;
ALTER USER 'root'@'localhost' IDENTIFIED BY '$rootpw';
DELETE FROM mysql.global_priv WHERE User = 'root' AND Host <> 'localhost';
FLUSH PRIVILEGES;
EOF

  umask 077
  cat >"$dir/env" <<EOF
export QUORVEX_TEST_MYSQL_HOST=127.0.0.1
export QUORVEX_TEST_MYSQL_PORT=$port
export QUORVEX_TEST_MYSQL_USER=quorvex
export QUORVEX_TEST_MYSQL_PASSWORD=$password
EOF
  echo "mariadb.sh: server on 127.0.0.1:$port (env in $dir/env)"
}

# Ends the process $1: asked first, killed when it is still there after 30 s.
end_process() {
  local pid="$1"
  kill -TERM "$pid" 2>/dev/null || true
  local i
  for i in $(seq 1 300); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$pid" 2>/dev/null; then
    kill -KILL "$pid" 2>/dev/null || true
  fi
}

stop() {
  [ -f "$pidfile" ] || return 0
  end_process "$(cat "$pidfile")"
  rm -f "$pidfile"
}

case "$cmd" in
  start) start ;;
  stop) stop ;;
  *) usage ;;
esac
