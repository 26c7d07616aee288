// A form as read from its file turned into the host core's description of it,
// so that the designer holds what the file holds: names, types and properties
// as written, children in file order.
#pragma once

#include "host/core/projectmodel.h"
#include "host/formats/formfile.h"

namespace workbench {

hostcore::ComponentSpec ToSpec(const wbformats::FormObject& Object);

} // namespace workbench
