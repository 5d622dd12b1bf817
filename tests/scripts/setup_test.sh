#!/usr/bin/env bash
# scripts/setup and node_modules: a link to another checkout's install (as
# worktrees share one) is left whole, where `npm ci` would empty the folder
# it points to; a folder of its own that a newer lock outdates is installed
# again with the browser tests' driver where it had it. Runs a copy of the
# script with dpkg-query, npm and node stubbed, in a scratch tree.
set -euo pipefail
source_dir=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

mkdir -p "$scratch/stub" "$scratch/checkout/scripts" "$scratch/shared/node_modules/playwright-core"
cp "$source_dir/scripts/setup" "$scratch/checkout/scripts/setup"
cat >"$scratch/stub/dpkg-query" <<'STUB'
#!/bin/sh
printf 'install ok installed'
STUB
cat >"$scratch/stub/npm" <<STUB
#!/bin/sh
echo "npm \$*" >>"$scratch/npm-calls"
STUB
# node answers the version check of the browser tests' purpose: new enough.
cat >"$scratch/stub/node" <<'STUB'
#!/bin/sh
exit 0
STUB
chmod +x "$scratch/stub/"*

shared=$scratch/shared/node_modules
echo '{}' >"$shared/.package-lock.json"
echo '{}' >"$shared/playwright-core/package.json"
touch -d '2000-01-01' "$shared/.package-lock.json"
# The checkout's lock is newer than the shared install: a checkout made later.
echo '{}' >"$scratch/checkout/package-lock.json"
ln -s "$shared" "$scratch/checkout/node_modules"

fail=0
for purpose in program browser-tests; do
  rm -f "$scratch/npm-calls"
  if ! PATH="$scratch/stub:$PATH" "$scratch/checkout/scripts/setup" "$purpose" >"$scratch/out" 2>&1; then
    echo "setup $purpose failed:"; cat "$scratch/out"; fail=1
  fi
  if [ -e "$scratch/npm-calls" ]; then
    echo "setup $purpose ran npm on a linked node_modules: $(cat "$scratch/npm-calls")"; fail=1
  fi
  if [ ! -L "$scratch/checkout/node_modules" ] || [ ! -f "$shared/playwright-core/package.json" ]; then
    echo "setup $purpose changed the linked node_modules"; fail=1
  fi
done

# A linked install without what the browser tests need is reported, not mended.
rm -rf "$shared/playwright-core"
if PATH="$scratch/stub:$PATH" "$scratch/checkout/scripts/setup" browser-tests >"$scratch/out" 2>&1; then
  echo "setup browser-tests passed without playwright-core in the linked node_modules"; fail=1
elif ! grep -q 'playwright-core' "$scratch/out"; then
  echo "setup browser-tests did not name what is missing:"; cat "$scratch/out"; fail=1
fi

# A node_modules folder of this checkout that a later lock outdates is
# installed again, keeping the browser tests' driver where it was there:
# `make build` must not take playwright-core away from `node --test`.
rm "$scratch/checkout/node_modules"
for driver in with without; do
  own=$scratch/checkout/node_modules
  rm -rf "$own" "$scratch/npm-calls"
  mkdir -p "$own"
  echo '{}' >"$own/.package-lock.json"
  touch -d '2000-01-01' "$own/.package-lock.json"
  if [ $driver = with ]; then mkdir "$own/playwright-core" && echo '{}' >"$own/playwright-core/package.json"; fi
  PATH="$scratch/stub:$PATH" "$scratch/checkout/scripts/setup" program >"$scratch/out" 2>&1 || { cat "$scratch/out"; fail=1; }
  expected="npm ci --omit=dev --no-audit --no-fund"
  if [ $driver = with ]; then expected="npm ci --no-audit --no-fund"; fi
  if [ "$(cat "$scratch/npm-calls" 2>/dev/null)" != "$expected" ]; then
    echo "setup program, $driver playwright-core: ran '$(cat "$scratch/npm-calls" 2>/dev/null)', not '$expected'"; fail=1
  fi
done
exit $fail
