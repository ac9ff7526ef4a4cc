#!/bin/sh
# Starts a render, waits until its hidden temporary file is there, stops it with a signal and
# exits with the render's status (128 + the signal's number if the signal ended it).
#   interrupt.sh SIGNAL OUTPUT COMMAND...
signal="$1"
output="$2"
shift 2
folder="$(dirname "$output")"
name="$(basename "$output")"

# a background job of a script starts with SIGINT ignored; give the render the default
env --default-signal=INT,TERM,HUP "$@" &
render=$!
polls=0
until ls -A "$folder" | grep -q "^\.${name%.*}_temp"; do
    if ! kill -0 "$render" 2> /dev/null; then
        wait "$render"
        echo "the render ended (status $?) before it could be interrupted"
        exit 99
    fi
    polls=$((polls + 1))
    if [ "$polls" -gt 2400 ]; then
        kill -KILL "$render"
        echo "no temporary file appeared beside $output"
        exit 98
    fi
    sleep 0.05
done
kill -s "$signal" "$render"
wait "$render"
status=$?
echo "render ended with status $status"
exit "$status"
