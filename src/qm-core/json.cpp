#include "qm-core/json.h"

#include <vector>

namespace qm {

Json normalize_json(const Json& value) {
  // Each frame copies one container: the source, the copy being built, and
  // the next member to visit.
  struct Frame {
    const Json* source;
    Json* target;
    Json::const_iterator next;
  };
  auto shell = [](const Json& v) {
    if (v.is_object()) return Json::object();
    if (v.is_array()) return Json::array();
    return v;
  };
  Json result = shell(value);
  std::vector<Frame> stack;
  if (value.is_structured()) stack.push_back({&value, &result, value.cbegin()});
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next == frame.source->cend()) {
      stack.pop_back();
      continue;
    }
    const Json& member = *frame.next;
    Json* slot;
    if (frame.source->is_object()) {
      slot = &(*frame.target)[frame.next.key()];
      *slot = shell(member);
    } else {
      frame.target->push_back(shell(member));
      slot = &frame.target->back();
    }
    ++frame.next;
    if (member.is_structured()) stack.push_back({&member, slot, member.cbegin()});
  }
  return result;
}

}  // namespace qm
