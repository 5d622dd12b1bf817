#!/usr/bin/env bash
# Makes the fuzz seeds: a fixture repository made by git (every kind of
# object, a signed-looking commit, an old tag without tagger, loose objects,
# packed refs, a pack with deltas), then one corpus folder per target cut
# from it, plus the small text seeds of the surfaces git has no file for.
# Usage: make_seeds.sh <seed_writer program> <output folder>
# The fixture's working copy is left in <output folder>/repo.
set -euo pipefail
export LC_ALL=C
writer=$(realpath "$1")
out=$(realpath -m "$2")
rm -rf "$out"
mkdir -p "$out"
repo=$out/repo
export GIT_AUTHOR_NAME="Ada Lovelace" GIT_AUTHOR_EMAIL="ada@example.com"
export GIT_COMMITTER_NAME="Charles Babbage" GIT_COMMITTER_EMAIL="charles@example.com"
export GIT_AUTHOR_DATE="1700000000 +0100" GIT_COMMITTER_DATE="1700000100 -0230"
export GIT_CONFIG_NOSYSTEM=1 HOME=$out
# A file beside the working copy, which no request may show (route_dispatch checks).
printf 'KELVORA-OUTSIDE-THE-WORKING-COPY\n' > "$out/outside.txt"
git init -q -b main "$repo"
cd "$repo"
g() { git -c core.autocrlf=false "$@"; }

seq 1 200 | sed 's/^/line /' > lines.txt
mkdir -p src/deep
printf 'int main() { return 0; }\n' > src/main.c
printf 'caf\xc3\xa9 \xff bad byte\n<script>\xe2\x80\xa8</script>\n' > src/deep/odd.txt
printf '*.o\n/build\n!keep.o\n# comment\nsrc/**/gen-*.c\nlog<1-9>.txt\n[abc]?.tmp\n' > .gitignore
ln -s lines.txt link
printf '#!/bin/sh\n' > run.sh && chmod +x run.sh
g add -A && g commit -q -m "First commit"
for round in 1 2 3 4; do
  sed -i "$((round * 30))s/.*/changed in round $round/" lines.txt
  printf 'extra %s\n' "$round" >> lines.txt
  g commit -q -am "Round $round

Body of round $round, with a second paragraph."
done
g checkout -q -b side HEAD~2
printf 'side\n' > side.txt && g add side.txt && g commit -q -m "Side work"
g checkout -q main
g merge -q --no-edit side -m "Merge side"
g tag -a v1 -m "Release one" HEAD
g tag light HEAD~1
g update-ref refs/remotes/origin/main HEAD~1
g update-ref refs/remotes/origin/feature/x HEAD~2
g update-ref refs/notes/commits HEAD

# A commit with the headers git writes for signed and re-encoded commits, and
# a tag as very old git wrote them, without a tagger.
tree=$(g rev-parse HEAD^{tree})
head=$(g rev-parse HEAD)
signed=$(printf 'tree %s\nparent %s\nauthor A U Thor <a@example.com> 1700000200 +0000\ncommitter C O Mitter <c@example.com> 1700000300 +0000\nencoding ISO-8859-1\ngpgsig -----BEGIN PGP SIGNATURE-----\n \n wsBcBAABCAAQ\n -----END PGP SIGNATURE-----\n\nSigned\n' "$tree" "$head" |
  g hash-object -t commit -w --stdin)
g update-ref refs/heads/signed "$signed"
oldtag=$(printf 'object %s\ntype commit\ntag ancient\n\nNo tagger here\n' "$head" | g hash-object -t tag -w --stdin)
g update-ref refs/tags/ancient "$oldtag"
# A submodule entry (a gitlink) in a tree.
g update-index --add --cacheinfo 160000,"$head",vendor/lib
g commit -q -m "Add a submodule"

# Loose objects, before they are packed.
mkdir -p "$out/loose"
find .git/objects -path '*/??/*' -type f | head -n 40 | while read -r f; do cp "$f" "$out/loose/$(basename "$(dirname "$f")")$(basename "$f")"; done

# Object bodies and person lines.
mkdir -p "$out/commit_body" "$out/tree_body" "$out/tag_body" "$out/person" "$out/line_diff"
g rev-list --all --objects | while read -r id _; do
  type=$(g cat-file -t "$id")
  case $type in
    commit) g cat-file commit "$id" > "$out/commit_body/$id" ;;
    tree) g cat-file tree "$id" > "$out/tree_body/$id" ;;
    tag) g cat-file tag "$id" > "$out/tag_body/$id" ;;
  esac
done
cat "$out"/commit_body/* "$out"/tag_body/* | sed -n 's/^\(author\|committer\|tagger\) //p' | sort -u |
  awk -v dir="$out/person" '{ print > (dir "/p" NR) }'

# piece <text>: the text with its two-byte little-endian length in front.
piece() {
  local n=${#1}
  printf "\\$(printf %03o $((n & 255)))\\$(printf %03o $((n >> 8)))"
  printf '%s' "$1"
}
for rev in HEAD~1 HEAD~2 side; do
  { piece "$(g show "$rev":lines.txt 2>/dev/null || true)"; g show HEAD:lines.txt; } > "$out/line_diff/$rev"
done

g pack-refs --all
g repack -adfq --depth=1
g prune-packed
mkdir -p "$out/pack" "$out/pack_index" "$out/packed_refs" "$out/delta"
cp .git/objects/pack/*.pack "$out/pack/"
cp .git/objects/pack/*.idx "$out/pack_index/"
cp .git/packed-refs "$out/packed_refs/fixture"
mkdir -p "$out/index_file"
for version in 2 3 4; do
  g update-index --index-version "$version"
  # A leading even byte: the file as it is, checksum and all.
  { printf '\0'; cat .git/index; } > "$out/index_file/v$version"
done
g update-index --index-version 2
mkdir -p "$out/commit_graph"
g commit-graph write --reachable --no-progress
cp .git/objects/info/commit-graph "$out/commit_graph/fixture"
g commit-graph write --reachable --changed-paths --no-progress
cp .git/objects/info/commit-graph "$out/commit_graph/with-filters"
printf '# pack-refs with: peeled fully-peeled sorted \n%s refs/heads/main\n^%s\n%s refs/remotes/origin/HEAD\n%s refs/stash\n' \
  "$head" "$tree" "$head" "$head" > "$out/packed_refs/handmade"
"$writer" "$repo/.git" "$out/delta" > /dev/null

# Text seeds of the surfaces without a git file.
seeds() {
  local dir=$out/$1
  shift
  mkdir -p "$dir"
  local i=0
  for s in "$@"; do
    printf '%b' "$s" > "$dir/s$i"
    i=$((i + 1))
  done
}
seeds revision 'HEAD' 'main~2' 'HEAD^2' 'v1^{}' 'main@{yesterday}' 'HEAD@{tree}' "${head:0:7}^^~3" 'origin/main~99999999999' '~'
seeds command_line '' '--help' '-p\x008080' '--port\x00 0x1f90 ' 'blame\x00lines.txt' 'compare\x00HEAD~1\x00HEAD' \
  '--quiet\x00--dev\x00folder\x00src/main.c' '--po=9\x00--\x00--help' '-qp\x00(-1)'
seeds json_string 'plain' '<script>alert(1)</script>' 'a\xe2\x80\xa8b\xe2\x80\xa9c' '\xff\xfe\xc3\x28\xed\xa0\x80' \
  '\x01\x1f"\\\\\n\r\t' 'caf\xc3\xa9 \xf0\x9f\x98\x80' 'a\x00b\x00<c>'
seeds start_state '\x00Can'"'"'t find file (a.txt)' '\x00</script><script>' '\x01one\x00\xe2\x80\xa8\x00\xff' '\x01' \
  '\x02\x06\x00HEAD~1main' '\x02\x04\x00sideorigin/main' '\x03lines.txt' '\x03src/deep/odd.txt' '\x04src/main.c' '\x04link'
seeds request_target '/' '/branches_list' '/branches_list/' "/commit/$head" "/ask_commit/$head" "/ask_commit_tree/HEAD" \
  '/blame/HEAD/src/deep/odd.txt' '/ask_parent/HEAD/lines.txt' '/compare_files/HEAD~1/lines.txt/HEAD/lines.txt' \
  '/commit_list/20/HEAD' '/commit_list/25x/main' '/compare_branches/main/side' '/a//b?x=1%20y' '/%2Fx/--/-' \
  '/static-content/kelvora.css' '/favicon.ico' '/initial_info.js' '/kelvora.extern.js' '/blame/HEAD/%C3%A9%FF' \
  '/ask_parent/__WORKING_DIR__/..%2Foutside.txt' '/compare_files/__WORKING_DIR__/../outside.txt/HEAD/lines.txt'
mkdir -p "$out/route_dispatch"
for f in "$out"/request_target/*; do tail -c +2 "$f" > "$out/route_dispatch/$(basename "$f")"; done
seeds route_render '\x02\x04\x00HEAD\x02\x01\x00-\x00\x00' '\x0a\x02\x00v1\x02\x00--\x02\x00\xc3\xa9\x01\x01\x00/' '\x09\xff\xff\xff\x7f\x04\x00main'
seeds ignore_rules '\x00\x03\x00*.osrc/a.o' '\x00\x0b\x00src/**/x-*.csrc/a/b/x-1.c' '\x01\x0a\x00[!a-c]?.tmpd1.tmp' \
  '\x00\x05\x00**/.xa/.x' '\x01\x0c\x00build/\n!build/build' '\x00\x10\x00*.log\n!keep.logkeep.log' \
  '\x00\x0b\x00a/**/b\\ \na/x/b ' '\x01\x0b\x00[[:alpha:]]*z'
