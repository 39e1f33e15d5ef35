// The JSON envelope of every store file: one object, "format" first and the
// body's own keys beside it in the same object.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <utility>
#include <vector>

#include "json/json.h"

namespace tessaly::store {

// The format every store file is written with.
inline constexpr std::uint32_t FORMAT = 1;

// The "format" a text claims, looked at apart from any typed read: the
// number when the text is an object whose "format" is a non-negative integer
// written without fraction or exponent; none for anything else.
std::optional<std::uint64_t> noted_format(std::string_view bytes);

// Reads a body from the document object: its own keys only ("format" is the
// envelope's), faults going into the errors, fallbacks for what is missing.
template <class T>
using BodyReader = std::function<T(const json::Value& document, json::Errors& errors)>;

namespace detail {
// The document object once its envelope has passed: one object, nothing after
// it, "format" present once as an unsigned 32-bit number.
tl::expected<json::Value, std::string> read_envelope(std::string_view bytes);
}  // namespace detail

// The typed read of a document, all or nothing; the error is the first fault.
template <class T>
tl::expected<T, std::string> read_document(std::string_view bytes, const BodyReader<T>& reader) {
  auto document = detail::read_envelope(bytes);
  if (!document) return tl::unexpected(std::move(document.error()));
  json::Errors errors;
  T value = reader(*document, errors);
  if (!errors.ok()) return tl::unexpected(*errors.first());
  return value;
}

// The document in the indented form of the store: "format" first, then the
// body's members in their order.
std::string write_document(std::uint32_t format, std::vector<json::Member> body);

}  // namespace tessaly::store
