#!/usr/bin/env bash
# Checks the layering of the source tree by its include lines and calls:
# each rule names the folders it covers and the includes or calls they
# never write. Prints every line that breaks a rule and fails when there is
# one.
#   check-layers.sh [source root]
set -uo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root" || exit 2
found=0

# never <why> <include pattern (ERE)> <folder>... [-- <folder left out>...]
never() {
  local why=$1 pattern=$2
  shift 2
  never_line "$why" "^[[:space:]]*#[[:space:]]*include[[:space:]]*$pattern" "$@"
}

# never_calls <why> <function name pattern (ERE)> <folder>...
never_calls() {
  local why=$1 pattern=$2
  shift 2
  never_line "$why" "(^|[^A-Za-z0-9_])$pattern[[:space:]]*\\(" "$@"
}

never_line() {
  local why=$1 pattern=$2
  shift 2
  local folders=() skip=() hits
  while [ $# -gt 0 ] && [ "$1" != -- ]; do folders+=("$1"); shift; done
  [ $# -gt 0 ] && shift
  for folder in "$@"; do skip+=(-e "^$folder"); done
  local existing=()
  for folder in "${folders[@]}"; do [ -e "$folder" ] && existing+=("$folder"); done
  [ ${#existing[@]} -eq 0 ] && return
  hits=$(grep -rnE --include='*.c' --include='*.h' --include='*.cpp' --include='*.hpp' "$pattern" "${existing[@]}")
  # Comment lines say nothing.
  [ -n "$hits" ] && hits=$(grep -vE '^[^:]*:[0-9]+:[[:space:]]*(//|/\*|\*)' <<<"$hits")
  if [ ${#skip[@]} -gt 0 ] && [ -n "$hits" ]; then hits=$(grep -v "${skip[@]}" <<<"$hits"); fi
  if [ -n "$hits" ]; then
    echo "$why:"
    sed 's/^/  /' <<<"$hits"
    found=1
  fi
}

everything=(bench clients core coreface desktop examples fuzz keys platform seal services signing sm3 standins tests viewer wire)

never "only core/include is the document core's interface outside the core, the viewer, the fuzzers and the core's tests and benchmarks" \
  '"core/([^i"]|i[^n"]|in[^c"])[^"]*/' "${everything[@]}" -- core/ viewer/ fuzz/ tests/core bench/core/

# The layers, lowest first: each includes nothing of the layers above it.
never "platform/ is the lowest layer" '"(wire|sm3|keys|seal|core|coreface|viewer|clients|signing|services|desktop|standins)/' platform
never "wire/ stands on platform/ alone" '"(sm3|keys|seal|core|coreface|viewer|clients|signing|services|desktop|standins)/' wire
never "sm3/ stands on platform/ alone" '"(wire|keys|seal|core|coreface|viewer|clients|signing|services|desktop|standins)/' sm3
never "keys/ is below the seal library and the document core" '"(seal|core|coreface|viewer|clients|signing|services|desktop|standins)/' keys
never "the seal library is below the document core and its users" '"(core|coreface|viewer|clients|signing|services|desktop)/' seal
never "the document core is below the viewer, the clients, the services and the desktop" \
  '"(coreface|viewer|clients|signing|services|desktop)/' core
never "the core's face stands on the document core's interface, below the services and the desktop" \
  '"(viewer|clients|signing|services|desktop|standins)/' coreface
never "the signing adapter stands on the document core's interface, below the services and the desktop" \
  '"(viewer|clients|services|desktop)/' signing
never "the viewer, the clients and the services are below the desktop" '"desktop/' viewer clients services
never_calls "the services and the desktop call the document core through its face" 'dllVelinM[A-Za-z0-9_]*' \
  services desktop

never "the layers below the desktop programs know no toolkit" '<Q[A-Za-z]*>' \
  platform wire sm3 keys seal core coreface viewer clients signing services standins desktop/logic
never "the desktop's logic holds no widgets" '"desktop/(ui|signtool|sealtool|serviceui)/' desktop/logic

# The desktop's rooms: each includes only the rooms before it.
never "desktop/logic/text is the first room" '"desktop/logic/(settings|app|document|seals|signatures|batch|jobs|gateway)/' \
  desktop/logic/text
never "desktop/logic/settings stands on text alone" '"desktop/logic/(app|document|seals|signatures|batch|jobs|gateway)/' \
  desktop/logic/settings
never "desktop/logic/app stands on text and settings" '"desktop/logic/(document|seals|signatures|batch|jobs|gateway)/' \
  desktop/logic/app
never "desktop/logic/document stands on text, settings and app" '"desktop/logic/(seals|signatures|batch|jobs|gateway)/' \
  desktop/logic/document
never "desktop/logic/seals comes before signatures, batch, jobs and gateway" \
  '"desktop/logic/(signatures|batch|jobs|gateway)/' desktop/logic/seals
never "desktop/logic/signatures comes before batch, jobs and gateway" '"desktop/logic/(batch|jobs|gateway)/' \
  desktop/logic/signatures
never "desktop/logic/batch comes before jobs and gateway" '"desktop/logic/(jobs|gateway)/' desktop/logic/batch
never "desktop/logic/jobs comes before gateway" '"desktop/logic/gateway/' desktop/logic/jobs

# The rooms of the desktop's widgets, likewise; the programs stand on them.
never "desktop/ui holds only its rooms" '"desktop/ui/[^/"]*"' "${everything[@]}"
never "the desktop's widgets are below its programs" '"desktop/(signtool|sealtool|serviceui)/' desktop/ui
never "desktop/ui/dialogs is the first room" '"desktop/ui/(shell|view|gateway)/' desktop/ui/dialogs
never "desktop/ui/shell stands on dialogs alone" '"desktop/ui/(view|gateway)/' desktop/ui/shell
never "the shell both programs share knows nothing of the gateway client" '"desktop/logic/gateway/' desktop/ui/shell
never "desktop/ui/view comes before gateway" '"desktop/ui/gateway/' desktop/ui/view
never "the seal tool and the service controller have no gateway client" '"desktop/(ui|logic)/gateway/' \
  desktop/sealtool desktop/serviceui

# No service program includes a sibling program's folder.
programs=(docservice sealservice keyagent wrapper)
for program in "${programs[@]}"; do
  others=$(printf '%s\n' "${programs[@]}" | grep -vx "$program" | paste -sd'|')
  never "services/$program includes no other service program" "\"services/($others)/" "services/$program"
done

exit $found
