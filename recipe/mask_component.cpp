/*
 * Names the combine operations, computes their arithmetic and reads, writes and hashes a mask
 * component, leaving the geometry to its LocalShape. The JSON holds `invert` and `op` only when
 * they differ from the defaults that reading puts back.
 */
#include "recipe/mask_component.h"

#include "platform/core/uuid.h"

namespace zelto {

using namespace recipe_json;

const char* toString(MaskOp op) {
  switch (op) {
    case MaskOp::add: return "add";
    case MaskOp::subtract: return "subtract";
    case MaskOp::intersect: return "intersect";
  }
  return "add";
}

std::optional<MaskOp> maskOpFromString(std::string_view text) {
  for (MaskOp op : allMaskOps) {
    if (text == toString(op)) return op;
  }
  return std::nullopt;
}

float combine(MaskOp op, float a, float b) {
  switch (op) {
    case MaskOp::add: return a + b - a * b;
    // Removes the share b from a: a 0.8 and b 0.25 give 0.8 * 0.75 = 0.6.
    case MaskOp::subtract: return a * (1 - b);
    case MaskOp::intersect: return a * b;
  }
  return a;
}

void MaskComponent::hashInto(Hasher& h) const {
  h.add(id); h.add(toString(op)); shape.hashInto(h); h.add(invert);
}

void MaskComponent::writeJSON(JsonWriter& w) const {
  w.beginObject();
  w.key("id"); w.string(id);
  if (invert) { w.key("invert"); w.boolean(true); }
  if (op != MaskOp::add) { w.key("op"); w.string(toString(op)); }
  w.key("shape"); shape.writeJSON(w);
  w.endObject();
}

MaskComponent MaskComponent::fromJSON(const JsonValue& j) {
  requireObject(j, "component");
  MaskComponent c;
  auto it = j.find("id");
  // A null id counts as absent. Reading the same id-less JSON twice therefore gives components
  // that compare unequal.
  c.id = it && !it->isNull() ? identifier(j, "id") : newUUIDString();
  std::string op = readString(j, "op", "add");
  c.op = op == "subtract" ? MaskOp::subtract : op == "intersect" ? MaskOp::intersect : MaskOp::add;
  if (const JsonValue* s = optionalObject(j, "shape")) {
    try {
      c.shape = LocalShape::fromJSON(*s);
    } catch (const JsonError& e) {
      // Puts "shape" in front of the error so it names the damaged member.
      rethrowWithPrefix(e, "shape");
    }
  }
  c.invert = readBool(j, "invert", false);
  return c;
}

}  // namespace zelto
