// The replay driver of a fuzz target whose seeds are files: every file of a seed folder,
// then deterministic mutations of them (mutacao.h). A crash input the fuzzer found is kept
// in that folder, so every build runs it again.
#pragma once
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "module/fuzz/mutacao.h"

namespace fuzz {

// The regular files of the folder in name order; an empty list when it cannot be read.
inline std::vector<Bytes> LeSementes(const std::string& pasta) {
  std::vector<std::filesystem::path> nomes;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(pasta, ec)) {
    if (e.is_regular_file(ec)) nomes.push_back(e.path());
  }
  std::sort(nomes.begin(), nomes.end());
  std::vector<Bytes> sementes;
  for (const auto& n : nomes) {
    std::ifstream f(n, std::ios::binary);
    sementes.emplace_back(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  return sementes;
}

// main of a replay executable: "<name> SEED_FOLDER [mutations]". Exits 1 when the folder
// holds no seed (a wrong path must not pass as a clean run); a fault aborts the process.
template <typename Alvo, typename Muta>
int ExecutaReplay(int argc, char** argv, long mutacoesPadrao, size_t limite, Alvo alvo, Muta muta) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s SEED_FOLDER [mutations]\n", argv[0]);
    return 2;
  }
  const std::vector<Bytes> sementes = LeSementes(argv[1]);
  if (sementes.empty()) {
    std::fprintf(stderr, "%s: no seed in %s\n", argv[0], argv[1]);
    return 1;
  }
  const long mutacoes = argc > 2 ? std::strtol(argv[2], nullptr, 10) : mutacoesPadrao;
  Repete(sementes, mutacoes, limite, alvo, muta);
  std::fprintf(stderr, "%s: %zu seeds, %ld mutations\n", argv[0], sementes.size(), mutacoes);
  return 0;
}

}  // namespace fuzz
