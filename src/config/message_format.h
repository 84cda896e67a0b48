// SPDX-License-Identifier: MIT
// The program's own formatter for texts from the language file: "%s" takes the
// next argument (the empty text when none is left), "%%" gives "%", and any
// other "%" sequence is copied as it stands. Nothing reaches printf.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace varnox {

[[nodiscard]] std::string formatMessage(std::string_view format, std::initializer_list<std::string_view> args = {});
// An absent format gives the empty text.
[[nodiscard]] std::string formatMessage(std::optional<std::string_view> format,
                                        std::initializer_list<std::string_view> args = {});

} // namespace varnox
