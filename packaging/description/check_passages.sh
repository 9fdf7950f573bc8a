#!/usr/bin/env bash
# Checks that each passage of packaging/description/ is said where its "## NAME: WHERE" line says:
#   - README.md or a page of docs/ holds it at least once, word for word, between
#       <!-- from packaging/description/LANGUAGE.md: NAME -->
#     and <!-- end -->, and every passage so marked, in any of them, is the source's as it stands;
#   - the templates the build writes the other documents from (the Debian package's description,
#     the AppStream metadata, the manual page of the passage's language) take it, and take no
#     passage that does not name them.
# Each passage that differs, is missing or is out of place is named.
#
# Usage: check_passages.sh SOURCE-FOLDER
set -euo pipefail
root=$(cd "$1" && pwd)
folder=$root/packaging/description
# The documents written by hand, named in what this says as they are named in the checkout.
cd "$root"
documents=(README.md docs/*.md)
# The templates of each place, by language.
declare -A templates=(
  ["en the Debian package"]=$folder/debian.in
  ["en AppStream"]=$root/packaging/metainfo.xml.in
  ["ja AppStream"]=$root/packaging/metainfo.xml.in
  ["en the manual page"]=$root/man/luminaka.1.in
  ["ja the manual page"]=$root/man/ja/luminaka.1.in
)
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
render() {
  LC_ALL=C awk -v format="$1" -f "$folder/render.awk" "$folder"/en.md "$folder"/ja.md "${@:2}"
}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Each marked passage of the documents goes to a file of its own, without the blank lines around
# it; the list says where each begins: "NUMBER DOCUMENT LINE LANGUAGE NAME".
LC_ALL=C awk -v scratch="$scratch" '
  function problem(message) {
    printf "FAIL: %s line %d: %s\n", FILENAME, FNR, message > "/dev/stderr"
    failed = 1
  }
  function unended() {
    if (file == "") return
    printf "FAIL: %s line %d: the passage has no <!-- end -->\n", document, start > "/dev/stderr"
    failed = 1
    file = ""
  }
  FNR == 1 { unended(); document = FILENAME }
  /^<!-- from packaging\/description\/[a-z]+\.md: [a-z-]+ -->$/ {
    if (file != "") problem("a passage begins before the one of line " start " has ended")
    language = $0; sub(/^.*description\//, "", language); sub(/\.md.*$/, "", language)
    name = $0; sub(/^.*\.md: /, "", name); sub(/ -->$/, "", name)
    start = FNR
    file = scratch "/" (++passages)
    print passages, FILENAME, FNR, language, name > (scratch "/list")
    count = 0
    next
  }
  /^<!-- end -->$/ {
    if (file == "") { problem("<!-- end --> without a beginning"); next }
    while (count && lines[count] ~ /^[ \t]*$/) count--
    for (i = 1; i <= count; i++) if (lines[i] !~ /^[ \t]*$/) break
    printf "" > file
    for (; i <= count; i++) print lines[i] > file
    close(file)
    file = ""
    next
  }
  /^[ \t]*<!-- *(from|end)/ { problem("a misspelt marker: " $0) }
  file != "" { lines[++count] = $0 }
  END {
    unended()
    exit failed
  }
' "${documents[@]}" || failures=$((failures + 1))
touch "$scratch/list"

# Every passage of the sources, as "LANGUAGE NAME WHERE".
render names >"$scratch/passages"

while read -r number document line language name; do
  if ! grep -q "^$language $name " "$scratch/passages"; then
    fail "$document line $line: packaging/description/$language.md has no passage $name"
    continue
  fi
  grep -q "^$language $name .*README" "$scratch/passages" ||
    fail "$document line $line: $language.md does not name README among the places of $name"
  if ! diff -u --label "packaging/description/$language.md: $name" --label "$document line $line" \
    <(echo "@$language:$name@" | render md -) "$scratch/$number"; then
    fail "$document line $line: the passage $name differs from packaging/description/$language.md (- source, + $document)"
  fi
done <"$scratch/list"

while read -r language name where; do
  [[ $where == *README* ]] || continue
  grep -q " $language $name\$" "$scratch/list" ||
    fail "neither README.md nor a page of docs/ holds the passage $name of packaging/description/$language.md"
done <"$scratch/passages"

# A template takes a passage with @LANGUAGE:NAME@, AppStream with @en,ja:NAME@, and may add |MODIFIER.
takes() {
  grep -qE "@([a-z]+,)*$2(,[a-z]+)*:$3[@|]" "$1"
}
while read -r language name where; do
  IFS=, read -ra places <<<"$where"
  for place in "${places[@]}"; do
    place=${place# }
    [[ $place == README ]] && continue
    template=${templates["$language $place"]:-}
    if [[ -z $template ]]; then
      fail "$language.md names an unknown place for $name: '$place'"
    elif ! takes "$template" "$language" "$name"; then
      fail "${template#"$root"/} does not take the passage $name of $language.md, which names it"
    fi
  done
done <"$scratch/passages"
for key in "${!templates[@]}"; do
  language=${key%% *} place=${key#* } template=${templates[$key]}
  while read -r name; do
    grep -q "^$language $name .*$place" "$scratch/passages" ||
      fail "${template#"$root"/} takes the passage $name of $language.md, which does not name $place"
  done < <(grep -oE "@([a-z]+,)*$language(,[a-z]+)*:[a-z-]+" "$template" | sed 's/.*://' | sort -u)
done

((failures == 0)) && echo "README.md and docs/ hold $(grep -c . "$scratch/list") passages as their sources say them; the templates take theirs"
((failures == 0))
