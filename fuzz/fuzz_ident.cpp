// SPDX-License-Identifier: MIT
// IDENT parsing and hex decoding on arbitrary text. Checked: the signature
// has half the hex characters' bytes, rounded up; the offset is a 32-bit
// number; an odd signature reads as with a "0" in front; decodeHex writes
// nothing beyond the pairs it has; and bytes written as hex, in any case,
// come back with their offset.
#include <algorithm>
#include <array>
#include <climits>
#include <string>

#include "archive/identification.h"
#include "fuzz_support.h"

namespace {

using varnox::fuzz::require;

void checkParse(std::string_view ident) {
  const varnox::Signature signature = varnox::parseIdent(ident);
  const std::size_t comma = ident.find(',');
  const std::size_t hexLength = comma == std::string_view::npos ? 0 : ident.size() - comma - 1;
  require(signature.bytes.size() == (hexLength + 1) / 2, "the signature's length is not half its hex, rounded up");
  require(signature.offset >= INT_MIN && signature.offset <= INT_MAX, "the offset is not a 32-bit number");
  if (hexLength % 2 == 1) {
    const std::string padded = std::string(ident.substr(0, comma + 1)) + "0" + std::string(ident.substr(comma + 1));
    require(varnox::parseIdent(padded).bytes == signature.bytes, "an odd signature does not read as padded with 0");
  }
}

void checkDecodeBounds(std::string_view hex) {
  std::array<std::byte, 64> output{};
  std::fill(output.begin(), output.end(), std::byte{0xA5});
  const std::size_t pairs = std::min(hex.size() / 2, output.size() / 2);
  varnox::decodeHex(std::span(output).first(output.size() / 2), hex);
  require(std::all_of(output.begin() + static_cast<std::ptrdiff_t>(pairs), output.end(),
                      [](std::byte b) { return b == std::byte{0xA5}; }),
          "decodeHex wrote beyond the pairs of its text");
}

// The input's bytes as a signature at an offset taken from its first bytes.
void checkRoundTrip(std::string_view bytes) {
  int offset = 0;
  for (std::size_t i = 0; i < std::min<std::size_t>(bytes.size(), 4); ++i)
    offset = static_cast<int>(static_cast<unsigned>(offset) << 8 | static_cast<unsigned char>(bytes[i]));
  std::string ident = std::to_string(offset) + ",";
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    const char* digits = byte & 1 ? "0123456789ABCDEF" : "0123456789abcdef";
    ident += digits[byte >> 4];
    ident += digits[byte & 15];
  }
  const varnox::Signature signature = varnox::parseIdent(ident);
  require(signature.offset == offset, "the offset does not come back");
  require(signature.bytes.size() == bytes.size() &&
              std::equal(bytes.begin(), bytes.end(), signature.bytes.begin(),
                         [](char c, std::byte b) { return static_cast<std::byte>(c) == b; }),
          "the signature bytes do not come back");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = varnox::fuzz::asText(data, size);
  checkParse(text);
  checkParse(varnox::fuzz::upToNul(text));
  checkDecodeBounds(text);
  checkRoundTrip(text);
  return 0;
}
