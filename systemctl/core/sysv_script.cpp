/*
 * Builds the init script by filling one fixed template with values from the configuration and the
 * paths. Each value goes through one of two preparations, depending on who reads it: header text
 * is flattened to a single line, while values assigned to shell variables pass through ShellQuote.
 * The script body then uses only those variables, in double quotes where a value must stay one
 * word. Nothing is written to disk or run here.
 */
#include "systemctl/core/sysv_script.h"

#include <fmt/format.h>

namespace morvane::svc {

// Inside single quotes a POSIX shell expands nothing, so $, backticks, blanks and backslashes need
// no handling of their own. Empty text gives '', which still counts as a word.
std::string ShellQuote(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      // A single-quoted string has no escape for its own quote, so this closes the string, adds an
      // escaped quote and opens a new string: it's becomes 'it'\''s'.
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

std::string SysvScript(const ServiceConfig& config, const SysvPaths& paths) {
  // The header lines are read by tools, not by the shell: the name and description go in as
  // they are, on one line each.
  const auto one_line = [](std::string text) {
    for (char& c : text) {
      // A line break would end the header comment and leave the rest as a line for the shell to
      // run. Each character is replaced separately, so "a\r\nb" gets two blanks.
      if (c == '\n' || c == '\r') c = ' ';
    }
    return text;
  };
  // Doubled braces come out as single ones; a lone brace in the template would be taken for a
  // placeholder. The SH delimiter is needed because the script itself contains )". The stat
  // parsing cuts through the last ") ", since a process name may hold blanks: "42 (a b) S 1 42"
  // leaves S as $1 and the process group 42 as $3.
  return fmt::format(
      R"SH(#!/bin/sh
# chkconfig: 2345 90 10
# description: {description}
### BEGIN INIT INFO
# Provides:          {name}
# Required-Start:    $local_fs $remote_fs $network
# Required-Stop:     $local_fs $remote_fs $network
# Default-Start:     2 3 4 5
# Default-Stop:      0 1 6
# Short-Description: {description}
# Description:       {description}
### END INIT INFO

# Written by "morvane-svc install"; "morvane-svc uninstall" removes it.
NAME={qname}
EXEC={exec}
PIDFILE={pid}
LOGFILE={log}
ENVFILE={env}

running() {{
	[ -r "$PIDFILE" ] || return 1
	pid=$(cat "$PIDFILE" 2>/dev/null)
	[ -n "$pid" ] && kill -0 "$pid" 2>/dev/null
}}

start() {{
	if running; then
		echo "$NAME is running"
		return 0
	fi
	if [ ! -x "$EXEC" ]; then
		echo "$EXEC is not executable" >&2
		return 5
	fi
	(
		cd "$(dirname "$EXEC")" || exit 1
		ulimit -n {nofile} 2>/dev/null
		if [ -r "$ENVFILE" ]; then
			set -a
			. "$ENVFILE"
			set +a
		fi
		# A session of its own: closing the terminal that started it does not end it.
		if command -v setsid >/dev/null 2>&1; then
			exec setsid "$EXEC" </dev/null >>"$LOGFILE" 2>&1
		fi
		trap '' HUP
		exec "$EXEC" </dev/null >>"$LOGFILE" 2>&1
	) &
	echo $! >"$PIDFILE"
	echo "$NAME started"
}}

# The state letter of process $1, empty when there is none.
state_of() {{
	line=
	read -r line 2>/dev/null </proc/"$1"/stat
	set -- ${{line##*) }}
	echo "${{1:-}}"
}}

# Whether the launcher or a process of its group is left. The launcher leads a process group
# of its own (setsid), which its server shares: a server left behind by a launcher that died
# is found there too. Processes that ended and wait to be reaped do not count.
left() {{
	[ -n "$pid" ] || return 1
	for stat in /proc/[0-9]*/stat; do
		line=
		read -r line 2>/dev/null <"$stat" || continue
		set -- ${{line##*) }}
		[ "$1" = Z ] && continue
		if [ "$stat" = "/proc/$pid/stat" ] || [ "$3" = "$pid" ]; then
			return 0
		fi
	done
	return 1
}}

stop() {{
	pid=$(cat "$PIDFILE" 2>/dev/null)
	if ! left; then
		rm -f "$PIDFILE"
		echo "$NAME is not running"
		return 0
	fi
	# The launcher stops its server itself; a server without its launcher is stopped here.
	state=$(state_of "$pid")
	if [ -n "$state" ] && [ "$state" != Z ]; then
		kill -TERM "$pid"
	else
		kill -TERM -"$pid" 2>/dev/null
	fi
	deadline=$(($(date +%s) + 20))
	while left; do
		if [ "$(date +%s)" -ge "$deadline" ]; then
			kill -KILL "$pid" 2>/dev/null
			kill -KILL -"$pid" 2>/dev/null
			break
		fi
		sleep 0.1 2>/dev/null || sleep 1
	done
	rm -f "$PIDFILE"
	echo "$NAME stopped"
}}

case "$1" in
start) start ;;
stop) stop ;;
restart | force-reload)
	stop
	start
	;;
status)
	if running; then
		echo "$NAME is running"
		exit 0
	fi
	if [ -e "$PIDFILE" ]; then
		echo "$NAME is dead, its pid file remains"
		exit 1
	fi
	echo "$NAME is not running"
	exit 3
	;;
*)
	echo "Usage: $0 {{start|stop|restart|force-reload|status}}" >&2
	exit 2
	;;
esac
)SH",
      fmt::arg("name", one_line(config.name)),
      fmt::arg("description", one_line(config.description)),
      fmt::arg("qname", ShellQuote(config.name)),
      fmt::arg("exec", ShellQuote(config.executable.string())),
      fmt::arg("pid", ShellQuote((paths.run_dir / (config.name + ".pid")).string())),
      fmt::arg("log", ShellQuote((paths.log_dir / (config.name + ".log")).string())),
      fmt::arg("env", ShellQuote("/etc/sysconfig/" + config.name)),
      fmt::arg("nofile", config.limit_nofile));
}

}  // namespace morvane::svc
