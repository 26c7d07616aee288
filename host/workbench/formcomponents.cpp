/*
 * Copies a parsed form object and, by recursion, its whole subtree into the host core's spec tree,
 * keeping properties and children in their order.
 */
#include "host/workbench/formcomponents.h"

namespace workbench {

hostcore::ComponentSpec ToSpec(const wbformats::FormObject& Object) {
    hostcore::ComponentSpec S;
    S.Name = Object.Name;
    S.Type = Object.Type;
    for (const wbformats::FormProperty& P : Object.Properties)
        S.Properties.push_back({P.Name, P.Value});
    for (const wbformats::FormObject& Child : Object.Children)
        S.Children.push_back(ToSpec(Child));
    return S;
}

} // namespace workbench
