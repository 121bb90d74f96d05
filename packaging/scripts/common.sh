# Shared by the package scripts; build-package puts it into each in place of its marker line.
# The installer runs a script as root with the package and the target ("/") as arguments.
PATH=/usr/sbin:/usr/bin:/sbin:/bin
export PATH
umask 022
cd /

unit=com.qorvix.valmond.service

if [ "${2:-}" != / ]; then
	echo "${0##*/}: the target must be /" >&2
	exit 1
fi
# VALMON_ROOT moves the system under a directory, as for every program of the system (tests);
# systemd is then left alone.
root=
if [ -n "${VALMON_ROOT:-}" ]; then
	case $VALMON_ROOT in
	/*) ;;
	*)
		echo "${0##*/}: VALMON_ROOT must be an absolute path" >&2
		exit 1
		;;
	esac
	root=$(cd -P -- "$VALMON_ROOT" && pwd)
	if [ "$root" = / ]; then
		root=
	fi
fi
daemon=$root/usr/sbin/valmond

systemd_running() {
	[ -z "$root" ] && [ -d /run/systemd/system ]
}

# Every running copy of the installed daemon, found by its program file (also once replaced);
# the application's alone-mode copy is another file and is left alone. find matches the link
# itself and prints only the /proc directory: a link target is anyone's text, newlines included.
daemon_pids() {
	pattern=$(printf '%s\n' "$daemon" | sed 's/[][*?\\]/\\&/g')
	find /proc -mindepth 2 -maxdepth 2 -path '/proc/[0-9]*/exe' \
		\( -lname "$pattern" -o -lname "$pattern (deleted)" \) -printf '%h\n' 2>/dev/null |
		while IFS= read -r dir; do
			pid=${dir#/proc/}
			case $pid in
			'' | *[!0-9]*) ;;
			*) echo "$pid" ;;
			esac
		done
}

signal_daemon() {
	daemon_pids | while IFS= read -r pid; do
		kill "-$1" "$pid" 2>/dev/null || true
	done
}

# The service through systemd, and any copy started directly: SIGTERM lets it save its
# watt-hour history; one still there after 10 seconds is killed.
stop_daemon() {
	if systemd_running; then
		systemctl stop "$unit" 2>/dev/null || true
	fi
	signal_daemon TERM
	tries=0
	while [ -n "$(daemon_pids)" ]; do
		if [ "$tries" -ge 10 ]; then
			signal_daemon KILL
			break
		fi
		sleep 1
		tries=$((tries + 1))
	done
}
