#!/usr/bin/env bash
# The fuzz targets, from any folder:
#   fuzz.sh build            configures and builds every target with clang in build/fuzz
#   fuzz.sh NAME [SECONDS]   runs NAME_fuzz (600 s unless told) over corpus/NAME and its seeds
#   fuzz.sh list             names the targets
#   fuzz.sh --help (-h)      prints this
# The corpus folders live under corpus/ of the clone (ignored by git) and are kept between runs.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
build="$repo/build/fuzz"

# name, folder of its harness, longest input
targets=(
  "analisa module 2100"
  "pedido module 1500"
  "resposta module 2100"
  "cnf module 1024"
  "spool module 4200"
  "mailslot module 4200"
  "ini module 4096"
  "perfil module 8192"
  "audit module 4096"
  "configuracao module 8192"
  "log module 8192"
  "filas module 4096"
  "rkap_log report-tool 8192"
  "pendencia report-tool 4096"
  "kvmem config-package 4096"
  "dados_empresa config-package 4096"
  "qlink_resposta switch 4096"
  "qlink_pedido switch 4096"
)

usage() {
  sed -n '2,7p' "$0" | sed 's/^# \{0,1\}//'
}

need_clang() {
  if ! command -v clang++ >/dev/null || ! ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1; then
    echo "fuzz.sh: fuzzing needs clang and its fuzzer runtime: apt-get install clang libclang-rt-14-dev" >&2
    exit 2
  fi
}

# Only SECONDS follows a target's name; nothing follows the other commands.
extra="${2:-}"
case "${1:-}" in list | build | -*) ;; *) [[ "$extra" =~ ^[0-9]*$ ]] && extra="${3:-}" ;; esac
if [ -n "$extra" ]; then
  echo "fuzz.sh: unknown argument $extra (see --help)" >&2
  exit 2
fi

case "${1:-}" in
  -h | --help) usage ;;
  "")
    usage >&2
    exit 2
    ;;
  -*)
    echo "fuzz.sh: unknown option $1 (see --help)" >&2
    exit 2
    ;;
  list)
    for t in "${targets[@]}"; do read -r name folder len <<<"$t"; echo "$name ($folder, up to $len bytes)"; done
    ;;
  build)
    need_clang
    names=()
    for t in "${targets[@]}"; do read -r name _ _ <<<"$t"; names+=("${name}_fuzz"); done
    cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DZOREV_FUZZ=ON -DZOREV_SANITIZE=ON -DZOREV_BENCH=OFF
    cmake --build "$build" --target "${names[@]}"
    ;;
  *)
    for t in "${targets[@]}"; do
      read -r name folder len <<<"$t"
      [ "$name" = "$1" ] || continue
      program="$build/$folder/fuzz/${name}_fuzz"
      if [ ! -x "$program" ]; then
        echo "fuzz.sh: $program is not built: run 'fuzz.sh build' first" >&2
        exit 2
      fi
      mkdir -p "$repo/corpus/$name"
      seeds=()
      [ -d "$repo/$folder/fuzz/sementes/$name" ] && seeds+=("$repo/$folder/fuzz/sementes/$name")
      # Crash files land in the clone's folder (whatever folder a harness works in); a
      # target's own drive root lives under TMPDIR, in memory unless told otherwise: the
      # module syncs every write, and on a disk a run does a tenth of the inputs.
      if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ]; then export TMPDIR=/dev/shm; fi
      cd "$repo"
      exec "$program" -artifact_prefix="$repo/" -max_len="$len" -max_total_time="${2:-600}" "$repo/corpus/$name" "${seeds[@]}"
    done
    echo "fuzz.sh: no target '$1' (fuzz.sh list names them)" >&2
    exit 2
    ;;
esac
