#!/usr/bin/env bash
# The bash completion of vyrkconvert, sourced into this shell and driven the way bash
# drives it: COMP_WORDS and COMP_CWORD set, the function that `complete` registered
# called, COMPREPLY read back.
#
#   completion_test.sh <completion script> <vyrkconvert> <scratch folder>
set -uo pipefail
script=$1
converter=$2
scratch=$3

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# shellcheck source=/dev/null
source "$script" || { echo "FAIL: sourcing $script" >&2; exit 1; }

registered=$(complete -p vyrkconvert 2>/dev/null)
[ "$registered" = "complete -F _vyrkconvert vyrkconvert" ] ||
    fail "complete -p vyrkconvert gives [$registered]"
func=${registered#complete -F }
func=${func%% *}

# compopt only works while bash itself completes; record what is asked of it.
compopt_calls=()
compopt() { compopt_calls+=("$*"); }

# complete_words <expected reply, one per line> <word>...: the last word is the one
# being completed; the program is the converter under test.
complete_words() {
    local expected=$1
    shift
    COMP_WORDS=("$converter" "$@")
    COMP_CWORD=$#
    COMPREPLY=()
    compopt_calls=()
    "$func" vyrkconvert "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
    local actual
    actual=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort)
    expected=$(printf '%s' "$expected" | LC_ALL=C sort)
    [ "$actual" = "$expected" ] ||
        fail "words [$*]: expected [$expected], got [$actual]"
}

# expect_filenames <word>...: the reply is to be treated as file names (quoted,
# directories with a slash).
expect_filenames() {
    COMP_WORDS=("$converter" "$@")
    COMP_CWORD=$#
    COMPREPLY=()
    compopt_calls=()
    "$func" vyrkconvert "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
    [ ${#COMPREPLY[@]} -gt 0 ] || fail "words [$*]: no file names"
    [[ " ${compopt_calls[*]} " == *" -o filenames "* ]] ||
        fail "words [$*]: file names completed without compopt -o filenames"
}

rm -rf "$scratch"
mkdir -p "$scratch/sub dir"
cd "$scratch" || exit 1
touch "my file.txt" "my other.txt" "plain.txt" "flat.dll" "two words.dll" 'star*name.txt'
nl=$'\n'

# Option names.
complete_words "--file${nl}--format${nl}--files-from" --f
complete_words "-V" -v -V
complete_words "-h" -v -h
complete_words "-dl${nl}-d" -v -d
complete_words "-DL" -v -D
complete_words "--help${nl}--file${nl}--known-serializers${nl}--output${nl}--format${nl}--verbose${nl}--version${nl}--output-dir${nl}--jobs${nl}--recursive${nl}--files-from${nl}--suffix${nl}--keep-going${nl}--update${nl}--sync${nl}--many${nl}--lines${nl}--tree${nl}--get${nl}--set${nl}--unset" --
complete_words "--keep-going" --ke
complete_words "-i" -v -i

# A batch: folders only after -d and -r, a list file after --files-from, the two ways
# of syncing after --sync.
complete_words "sub dir" -d ''
complete_words "sub dir" -s compact --recursive s
complete_words "my file.txt${nl}my other.txt" --files-from my
complete_words "end" --sync e
complete_words "--sync=file${nl}--sync=end" --sync=

# File names with spaces, after the option, after "=" and typed with escapes.
complete_words "my file.txt${nl}my other.txt" -f my
complete_words "my file.txt" -f 'my\ f'
complete_words "my file.txt" -f '"my f'
complete_words "my file.txt" -o "'my f"
complete_words "my file.txt" ---file 'my f'
complete_words "my other.txt" -s compact --output 'my o'
complete_words "sub dir" -o sub
complete_words 'star*name.txt' -f 'star*'
# "=" breaks words (bash's default COMP_WORDBREAKS): --file = my
complete_words "my file.txt${nl}my other.txt" --file = my
complete_words "$(compgen -f -- '' )" -o =
# "=" kept in the word: the option stays in front of each name.
complete_words "--file=my file.txt${nl}--file=my other.txt" --file=my
complete_words "-o=plain.txt" -o=pl
expect_filenames -f my
expect_filenames --output=my
expect_filenames -dl f

# DLLs and folders after -dl and -DL.
complete_words "flat.dll${nl}two words.dll${nl}sub dir" -dl ''
complete_words "two words.dll" -DL 'two\ '

# Format names come from the converter's own list.
complete_words "funtxt${nl}funxml" -s fun
complete_words "wesnoth" --format w
complete_words "simplexml" -S si
complete_words "parens" --format = pa
complete_words "--format=compact" --format=co
complete_words "51191011" -s 5
# A value that is not an option's gets nothing; neither does a plain word.
complete_words "" -v my
complete_words "" my

if [ "$failures" -ne 0 ]; then
    echo "$failures completion checks failed" >&2
    exit 1
fi
cd / && rm -rf "$scratch"
echo "completion checks passed"
