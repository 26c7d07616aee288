// A form as read from its file turned into the host core's description of it,
// so that the designer holds what the file holds: names, types and properties
// as written, children in file order; and the designer's tree turned back into
// a form object to write, each component in the place its object was read
// from, so that what did not change is written as it was read.
#pragma once

#include "host/core/projectmodel.h"
#include "host/formats/formfile.h"

#include <memory>
#include <unordered_map>

namespace workbench {

hostcore::ComponentSpec ToSpec(const wbformats::FormObject& Object);

// Which object of the form as read each component was made from, by handle.
using MadeFrom = std::unordered_map<TComponentHandle, const wbformats::FormObject*>;

// The designer's tree for a form read from its file, level by level (no depth
// recurses); Made gets each component's object. The objects must outlive Made.
std::unique_ptr<hostcore::Component> BuildForm(const wbformats::FormObject& Form,
                                               MadeFrom* Made = nullptr);

// The form object to write for the designer's tree. A component made from an
// object read (Made) takes that object's spans, and each of its properties the
// span of the property of its name read in the object (the first not yet
// taken), so that WriteForm writes what did not change as it was read; Text is
// the text read. A component made since (put back by an undo, or added again)
// takes the spans of an object of its name and type read in its parent's
// object that no other component stands for; other added components and
// properties have none.
wbformats::FormObject ToFormObject(const hostcore::Component& Form, const MadeFrom& Made,
                                   std::shared_ptr<const std::string> Text);

} // namespace workbench
