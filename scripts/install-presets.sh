#!/usr/bin/env bash
# Installs the factory presets into the all-users preset folder, where every Halvex (plug-in and
# standalone) lists them: <all-users data folder>/QUILLAX/Halvex/Presets. The all-users data
# folder is the first entry of XDG_DATA_DIRS when that is an absolute path, else /usr/local/share.
# Safe to run again: presets already there are left alone, so edits saved over them are kept.
set -euo pipefail
cd "$(dirname "$0")/.."

data_dir=${XDG_DATA_DIRS:-}
data_dir=${data_dir%%:*}
if [[ "$data_dir" != /* ]]; then
    data_dir=/usr/local/share
fi
target="$data_dir/QUILLAX/Halvex/Presets"

sudo_cmd=()
if [ "$(id -u)" -ne 0 ] && ! mkdir -p "$target" 2>/dev/null; then
    sudo_cmd=(sudo)
fi
"${sudo_cmd[@]}" mkdir -p "$target"

installed=0
kept=0
for preset in resources/presets/*.halvexpreset; do
    destination="$target/$(basename "$preset")"
    if [ -e "$destination" ]; then
        kept=$((kept + 1))
    else
        "${sudo_cmd[@]}" install -m 644 "$preset" "$destination"
        installed=$((installed + 1))
    fi
done

echo "Presets in $target: $installed installed, $kept already there."
