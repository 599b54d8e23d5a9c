// A terminal's points accumulation (type 0x01, function 0xF0) for a company (EMPR0001 unless
// told), routed "007", as the PDV router writes it into the module's queue. Header only: the
// process tests and the end-to-end benchmark build the same request.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace zorev::testing {

inline std::vector<uint8_t> PedidoAcumulo(const std::string& pdv, const std::string& empresa = "EMPR0001") {
  constexpr size_t kCabecalho = 30;
  const char* itens[] = {"", "Adm:12345678;654321;CAIXA 3;x;OPER;", "2", "42", "12345678901", "1187654321",
                         "1500", "2"};
  std::vector<uint8_t> m(kCabecalho, 0);
  m[2] = 0x01;
  m[3] = 0xF0;
  std::memcpy(&m[4], pdv.data(), pdv.size() < 8 ? pdv.size() : 8);
  std::memcpy(&m[12], "007", 3);
  std::memcpy(&m[20], empresa.data(), empresa.size() < 8 ? empresa.size() : 8);
  for (const char* i : itens) m.insert(m.end(), i, i + std::strlen(i) + 1);
  const auto n = static_cast<uint16_t>(m.size() - kCabecalho);
  m[28] = static_cast<uint8_t>(n);
  m[29] = static_cast<uint8_t>(n >> 8);
  return m;
}

}  // namespace zorev::testing
