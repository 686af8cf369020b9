#!/usr/bin/env bash
# Fetches the panel font (Barlow Semi Condensed, 500 Medium) and its SIL Open Font License from
# the npm package @expo-google-fonts/barlow-semi-condensed into resources/.
# The package version is pinned and the font checked against a known digest before it is used.
# npm pack only downloads the tarball; no package scripts run.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
package="@expo-google-fonts/barlow-semi-condensed@0.4.1"
font_sha256=1d787ffc83cdcb716bb393b98509015daaa34f5f33d1d90cd84da4b4ac518005

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
(cd "$work" && npm pack --silent --ignore-scripts "$package" > /dev/null)
tar -xzf "$work"/*.tgz -C "$work" package/500Medium/BarlowSemiCondensed_500Medium.ttf package/LICENSE_FONT

font="$work/package/500Medium/BarlowSemiCondensed_500Medium.ttf"
actual="$(sha256sum "$font" | cut -d' ' -f1)"
if [ "$actual" != "$font_sha256" ]; then
    echo "fetch-font: unexpected font digest $actual" >&2
    exit 1
fi
install -m 644 "$font" "$root/resources/BarlowSemiCondensed-Medium.ttf"
install -m 644 "$work/package/LICENSE_FONT" "$root/resources/BarlowSemiCondensed-OFL.txt"
echo "resources/BarlowSemiCondensed-Medium.ttf and its licence are in place"
