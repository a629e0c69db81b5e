// Messages from the page: the call's arguments are read with every argument
// reader and the reply envelope is built, for any input. The page's messages
// are read by the reader that leaves no copy of their texts behind; it must
// accept and reject exactly what the plain reader does, with the same value.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string_view>

#include "shell/bridge.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto plain = vantor::ParseJson(text);
  auto j = vantor::ParseJsonWiped(text);
  if (plain.has_value() != j.has_value()) std::abort();
  if (!j) return 0;
  if (vantor::WriteJson(*plain) != vantor::WriteJson(*j)) std::abort();
  if (!j->is_array()) {
    vantor::WipeJson(*j);
    return 0;
  }
  vantor::shell::Args args(j->begin(), j->end());
  for (size_t i = 0; i < args.size() + 1; ++i) {
    std::string s;
    bool b;
    int64_t n;
    std::vector<std::string> list;
    std::map<std::string, std::string> object;
    vantor::Result<void> results[] = {
        vantor::shell::Arg(args, i, s), vantor::shell::Arg(args, i, b),
        vantor::shell::Arg(args, i, n), vantor::shell::Arg(args, i, list),
        vantor::shell::Arg(args, i, object)};
    for (auto& r : results) {
      vantor::shell::Outcome o(r);
      if (i < args.size()) o.result = args[i];
      (void)vantor::shell::Envelope(o);
    }
  }
  vantor::shell::WipeArgs(args);
  for (const auto& a : args) {
    if (a.is_string() && !a.get_ref<const std::string&>().empty()) std::abort();
  }
  return 0;
}
