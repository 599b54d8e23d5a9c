#include "platform/secret.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <new>
#include <string>
#include <string_view>
#include <utility>

namespace {

using plat::SecretString;

// A short text that fits inside the object, and a long one that does not.
constexpr std::string_view kShort = "PIN7391SENHA.OK";  // 15 bytes: the most the object holds
constexpr std::string_view kLong = "segredo-longo-demais-para-caber-no-objeto";

// Whether any 4 bytes in a row of the text are in the memory.
bool HoldsPartOf(const unsigned char* memory, size_t size, std::string_view text) {
  const std::string_view bytes(reinterpret_cast<const char*>(memory), size);
  for (size_t at = 0; at + 4 <= text.size(); ++at) {
    if (bytes.find(text.substr(at, 4)) != std::string_view::npos) return true;
  }
  return false;
}

// Each way a short secret moves out of the object into the heap, and the object is then
// destroyed (or wiped): no byte of the short text stays in the object's own memory.
TEST(SecretStringTest, NoByteOfAShortTextStaysInTheObject) {
  const struct {
    const char* how;
    std::function<void(SecretString&)> grow;
  } ways[] = {
      {"append", [](SecretString& s) { s.append(kLong); }},
      {"reserve", [](SecretString& s) { s.reserve(200); }},
      {"copy assigned", [](SecretString& s) { s = SecretString(kLong); }},
      {"move assigned", [](SecretString& s) {
         SecretString longer(kLong);
         s = std::move(longer);
       }},
      {"moved from", [](SecretString& s) {
         s.append(kLong);
         SecretString taken(std::move(s));
       }},
  };
  for (const auto& way : ways) {
    for (bool wipeFirst : {false, true}) {
      SCOPED_TRACE(std::string(way.how) + (wipeFirst ? " then wiped" : ""));
      alignas(SecretString) unsigned char memory[sizeof(SecretString)];
      std::fill(std::begin(memory), std::end(memory), 0);
      auto* s = new (memory) SecretString(kShort);
      ASSERT_TRUE(HoldsPartOf(memory, sizeof memory, kShort));  // the text is inside the object
      way.grow(*s);
      if (wipeFirst) {
        s->Wipe();
        EXPECT_TRUE(s->empty());
        EXPECT_FALSE(HoldsPartOf(memory, sizeof memory, kShort));
      }
      s->~SecretString();
      EXPECT_FALSE(HoldsPartOf(memory, sizeof memory, kShort));
      EXPECT_FALSE(HoldsPartOf(memory, sizeof memory, kLong));
    }
  }
}

}  // namespace
