#pragma once

#include <utility>
#include <vector>

#include "zentrova/field_key.h"
#include "zentrova/workspace.h"

namespace zentrova::testing {

// Changes what the user chose in one step, as a screen would.
template <class Change>
void change(Workspace& workspace, Change&& edit) {
    WorkspaceChoices choices = workspace.choices();
    edit(choices);
    workspace.choose(std::move(choices));
}

// The fields an earlier import would have left: `known` become the workspace's fields, `selected` the
// ticked ones.
inline void setFields(Workspace& workspace, const std::vector<FieldKey>& known,
                      std::vector<FieldKey> selected) {
    workspace.updateAllFields(known);
    change(workspace, [&](WorkspaceChoices& c) { c.fields = std::move(selected); });
}

}  // namespace zentrova::testing
