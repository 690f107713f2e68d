#!/usr/bin/env bash
# scripts/format-check on a repository of its own: a main branch with a file formatted before the
# rule (old.cpp), then a change per case on a branch, and the status the check must give.
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

git_() { git -c user.name=Test -c user.email=test@localhost -c init.defaultBranch=main "$@"; }

make_repository()
{
  rm -rf "$work/repo"
  mkdir -p "$work/repo/scripts"
  cp "$root/scripts/format-check" "$work/repo/scripts/"
  cp "$root/.clang-format" "$work/repo/"
  cd "$work/repo" || exit 2
  git_ init -q
  printf 'int  old ( ){return 1;}\n\nint alsoOld(int x)\n{\n    return  x;\n}\n' >old.cpp
  printf 'Some   notes.\n' >notes.md
  git_ add -A
  git_ commit -q -m "main"
  git_ checkout -q -b work
}

# name | what the case does to the branch | status wanted
cases=(
  "nothing changed, old files stay as they are|:|0"
  "a formatted line changed in an old file|sed -i 's/return  x;/return x + 1;/' old.cpp && git_ commit -qam c|0"
  "a misformatted line committed on the branch|sed -i 's/return  x;/return  x+1 ;/' old.cpp && git_ commit -qam c|1"
  "a misformatted line not yet committed|sed -i 's/return  x;/return  x+1 ;/' old.cpp|1"
  "an old file renamed, its lines unchanged|git_ mv old.cpp moved.cpp && git_ commit -qm c|0"
  "an old file renamed, a line of it misformatted|git_ mv old.cpp moved.cpp && sed -i 's/return  x;/return  x+1 ;/' moved.cpp && git_ commit -qam c|1"
  "an old file renamed, not yet committed|git_ mv old.cpp moved.cpp|0"
  "a new file not yet tracked, misformatted|printf 'int  f ( ){return 0;}\n' >new.hpp|1"
  "a new file, formatted|printf 'int f()\n{\n    return 0;\n}\n' >new.hpp && git_ add new.hpp|0"
  "a text file changed|printf 'More    notes.\n' >>notes.md|0"
)

failures=0
for c in "${cases[@]}"; do
  IFS='|' read -r name action wanted <<<"$c"
  make_repository
  eval "$action"
  scripts/format-check >"$work/out" 2>&1
  got=$?
  if [ "$got" -ne "$wanted" ]; then
    echo "FAILED: $name: status $got, wanted $wanted"
    cat "$work/out"
    failures=$((failures + 1))
  else
    echo "ok: $name"
  fi
done

# On main itself (a fresh clone of main), committed history is never judged.
make_repository
git_ checkout -q main
if ! scripts/format-check >"$work/out" 2>&1; then
  echo "FAILED: a clone of main with old files"
  cat "$work/out"
  failures=$((failures + 1))
else
  echo "ok: a clone of main with old files"
fi

# The check leaves the index and the work tree as they were: a new file stays untracked.
make_repository
printf 'int  f ( ){return 0;}\n' >new.hpp
sed -i 's/return  x;/return  x+1 ;/' old.cpp
before="$(git status --porcelain; git diff)"
scripts/format-check >"$work/out" 2>&1
if [ "$(git status --porcelain; git diff)" != "$before" ]; then
  echo "FAILED: the index or the work tree changed"
  git status --porcelain
  failures=$((failures + 1))
else
  echo "ok: the index and the work tree as they were"
fi

exit $((failures > 0))
