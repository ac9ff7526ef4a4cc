#!/bin/sh
# The Windows installer under Wine, in a fresh Wine prefix: an older version installed silently
# with /PATH=yes, this version silently over it (the PATH choice kept, the user's presets in
# %APPDATA%\Orlavine\Tambrel\Presets untouched), the files, Start-menu entries and the
# uninstaller's keys in place, the project's VST3 host tests on the installed plug-in, a render
# with the installed renderer finding the installed plug-in, then the uninstaller, silently:
# drive C: and the registry as they were before, but for the presets.
#   installer.sh WINE INSTALLER VERSION MAKENSIS INSTALLER_NSI STAGE DOCS HOST_TESTS_EXE WORK
set -eu
wine=$1 installer=$2 version=$3 makensis=$4 nsi=$5 stage=$6 docs=$7 host_tests=$8 work=$9
wineserver=$(dirname "$wine")/wineserver
[ -x "$wineserver" ] || wineserver=wineserver
export WINEPREFIX="$work/wine" WINEDEBUG=-all
rm -rf "$work" && mkdir -p "$work"
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
ok() { echo "ok: $*"; }
run() { "$wine" "$@"; code=$?; "$wineserver" -w; return $code; }
query() { "$wine" reg query "$1" /v "$2" 2> /dev/null | tr -d '\r' | awk -v v="$2" '$1 == v { $1 = ""; $2 = ""; sub(/^ +/, ""); print }'; }

uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tambrel'
program='C:\Program Files\Orlavine\Tambrel'

"$wine" wineboot -i > /dev/null 2>&1 || true
"$wineserver" -w
drive_c=$WINEPREFIX/drive_c
appdata=$("$wine" cmd /c echo %APPDATA% | tr -d '\r')
presets="$("$wine" winepath -u "$appdata" | tr -d '\r')/Orlavine/Tambrel/Presets"
mkdir -p "$presets"
printf '<Tambrel><PARAM id="time" value="321"/></Tambrel>\n' > "$presets/Mine.xml"
presets_before=$(cksum < "$presets/Mine.xml")
"$wine" reg query 'HKCU\Environment' /v Path > /dev/null 2>&1 && fail "the fresh prefix has a user PATH already"

# What drive C: holds, but for Wine's own churn (the Windows folder, temporary files).
snapshot() { (cd "$drive_c" && find . ! -path './windows/*' ! -path '*/Temp/*' ! -path '*/AppData/Local/*' | sort); }
snapshot > "$work/before.txt"

"$makensis" -V1 -DVERSION=0.0.1 -DSTAGE="$stage" -DMANUAL="$docs" -DOUTFILE="$work/old-setup.exe" "$nsi"
run "$work/old-setup.exe" /S /PATH=yes || fail "the older installer exited with $code"
[ "$(query "$uninstall_key" DisplayVersion)" = 0.0.1 ] && ok "older version installed" || fail "older version not listed"

run "$installer" /S || fail "the installer exited with $code"
[ "$(query "$uninstall_key" DisplayVersion)" = "$version" ] && ok "upgraded to $version" \
    || fail "the listed version is $(query "$uninstall_key" DisplayVersion), not $version"
[ "$(cksum < "$presets/Mine.xml")" = "$presets_before" ] && ok "presets kept by the upgrade" || fail "the upgrade changed the presets"
path=$(query 'HKCU\Environment' Path)
[ "$path" = "$program" ] && ok "the renderer's folder is on the user's PATH once: $path" || fail "the user's PATH is \"$path\""

for f in "Program Files/Common Files/VST3/Tambrel.vst3/Contents/x86_64-win/Tambrel.vst3" \
         "Program Files/Orlavine/Tambrel/Tambrel.exe" "Program Files/Orlavine/Tambrel/tambrel_render.exe" \
         "Program Files/Orlavine/Tambrel/manual/manual.md" "Program Files/Orlavine/Tambrel/manual/images/panel.png" \
         "Program Files/Orlavine/Tambrel/Uninstall.exe" \
         "ProgramData/Microsoft/Windows/Start Menu/Programs/Tambrel/Tambrel.lnk" \
         "ProgramData/Microsoft/Windows/Start Menu/Programs/Tambrel/Tambrel manual.lnk" \
         "ProgramData/Microsoft/Windows/Start Menu/Programs/Tambrel/Uninstall Tambrel.lnk"; do
    [ -f "$drive_c/$f" ] || fail "not installed: $f"
done
for value in DisplayName Publisher UninstallString QuietUninstallString InstallLocation; do
    [ -n "$(query "$uninstall_key" $value)" ] || fail "the uninstaller's key has no $value"
done
[ "$(query "$uninstall_key" QuietUninstallString)" = "\"$program\\Uninstall.exe\" /S" ] || fail "QuietUninstallString"
ok "files, Start-menu entries and the uninstaller's keys in place"

# The host tests on the installed plug-in.
if TAMBREL_VST3_BUNDLE='C:\Program Files\Common Files\VST3\Tambrel.vst3' "$wine" "$host_tests" \
       --gtest_filter='Vst3Contract.*:Vst3Factory.*:Audio.*' > "$work/host-tests.log" 2>&1; then
    ok "host tests on the installed plug-in ($(grep -c '^\[       OK' "$work/host-tests.log") passed)"
else
    tail -30 "$work/host-tests.log"
    fail "host tests on the installed plug-in"
fi
"$wineserver" -w

# A render by the installed renderer, which finds the installed plug-in.
run "$program\\tambrel_render.exe" --make-demo 'C:\demo.wav' > /dev/null || fail "--make-demo exited with $code"
if message=$("$wine" "$program\\tambrel_render.exe" --no-progress 'C:\demo.wav' 'C:\wet.wav' 2>&1) \
       && [ "$(wc -c < "$drive_c/wet.wav")" -gt 100000 ]; then
    ok "installed renderer: $(printf '%s' "$message" | tr -d '\r')"
else
    fail "installed renderer: $message"
fi
"$wineserver" -w
rm -f "$drive_c/demo.wav" "$drive_c/wet.wav"

run "$drive_c/Program Files/Orlavine/Tambrel/Uninstall.exe" /S || fail "the uninstaller exited with $code"
snapshot > "$work/after.txt"
if diff "$work/before.txt" "$work/after.txt" > "$work/left.txt"; then ok "nothing left on drive C:"; else
    fail "left on drive C: $(cat "$work/left.txt")"; fi
[ "$(cksum < "$presets/Mine.xml")" = "$presets_before" ] && ok "presets kept by the uninstaller" || fail "the uninstaller changed the presets"
for key in "$uninstall_key" 'HKLM\Software\Orlavine'; do
    if "$wine" reg query "$key" > /dev/null 2>&1; then fail "left in the registry: $key"; fi
done
if "$wine" reg query 'HKCU\Environment' /v Path > /dev/null 2>&1; then fail "the user's PATH is left as $(query 'HKCU\Environment' Path)"; fi
[ $failures -eq 0 ]
