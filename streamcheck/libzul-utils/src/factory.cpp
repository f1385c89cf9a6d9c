#include "zul/factory.h"

#include <charconv>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <optional>
#include <random>
#include <string_view>

#include "streams.h"
#include "zul/item.h"

namespace {

// True when every attribute of the item is one of the allowed ones.
bool onlyAttributes(const zul::Item &item, std::initializer_list<std::string_view> allowed) {
  for (const auto &[key, value] : item.attributes) {
    bool known = false;
    for (std::string_view a : allowed) known = known || key == a;
    if (!known) return false;
  }
  return true;
}

// A decimal number that fills the whole text and is finite.
std::optional<double> number(const std::string *text) {
  if (!text || text->empty()) return std::nullopt;
  double value = 0;
  const char *end = text->data() + text->size();
  auto [ptr, ec] = std::from_chars(text->data(), end, value, std::chars_format::fixed);
  if (ec != std::errc() || ptr != end || !std::isfinite(value)) return std::nullopt;
  return value;
}

// An unsigned decimal integer no larger than max, or the fallback when the
// attribute is absent.  Nothing when it is present but not such a number.
std::optional<std::uint32_t> unsignedOr(const std::string *text, std::uint32_t max, std::uint32_t fallback) {
  if (!text) return fallback;
  std::uint32_t value = 0;
  const char *end = text->data() + text->size();
  auto [ptr, ec] = std::from_chars(text->data(), end, value, 10);
  if (text->empty() || ec != std::errc() || ptr != end || value > max) return std::nullopt;
  return value;
}

CZulStream *makeSine(const zul::Item &item, CString name) {
  if (!onlyAttributes(item, {"name", "type", "freq", "ampl", "seq", "ts", "ssrc"})) return nullptr;
  auto freq = number(item.find("freq"));
  auto ampl = number(item.find("ampl"));
  constexpr double nyquist = zul::SineStream::kSampleRate / 2.0;
  if (!freq || *freq <= 0 || *freq >= nyquist) return nullptr;
  if (!ampl || *ampl < 0 || *ampl > 100) return nullptr;

  // RFC 3550 wants random initial values; the attributes fix them for tests.
  std::random_device random;
  auto seq = unsignedOr(item.find("seq"), 0xFFFF, random() & 0xFFFF);
  auto ts = unsignedOr(item.find("ts"), 0xFFFFFFFF, static_cast<std::uint32_t>(random()));
  auto ssrc = unsignedOr(item.find("ssrc"), 0xFFFFFFFF, static_cast<std::uint32_t>(random()));
  if (!seq || !ts || !ssrc) return nullptr;

  zul::SineStream::Settings settings{*freq, *ampl / 100.0 * 32767.0, static_cast<std::uint16_t>(*seq), *ts, *ssrc};
  return new zul::SineStream(std::move(name), settings);
}

// The file is named by the item, so the name must stay a plain name in the
// current directory.
bool plainFileName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

CZulStream *makeFileOut(const zul::Item &item, CString name) {
  if (!onlyAttributes(item, {"name", "type"}) || !plainFileName(name.view())) return nullptr;
  return zul::FileOutStream::open(std::move(name));
}

CZulStream *makeMem(const zul::Item &item, CString name) {
  if (!onlyAttributes(item, {"name", "type"})) return nullptr;
  return new zul::MemStream(std::move(name));
}

struct Kind {
  std::string_view type;
  CZulStream *(*make)(const zul::Item &, CString);
};

constexpr Kind kKinds[] = {
    {"sin", makeSine},
    {"file_out", makeFileOut},
    {"mem", makeMem},
};

}  // namespace

CZulStream *ZoviRozArover::create(CString const &description) {
  auto item = zul::parseItem(description.view());
  if (!item) return nullptr;
  const std::string *name = item->find("name");
  const std::string *type = item->find("type");
  if (!name || !type) return nullptr;
  for (const Kind &kind : kKinds)
    if (kind.type == *type) return kind.make(*item, CString(*name));
  return nullptr;
}
