#pragma once
// Writes one stored event's upload form as JSON text. A payload that is a plain JSON object is
// copied as it is, with the "metadata" entry the upload adds spliced in; any other payload goes
// through the mapper's value-graph form. Both give the same JSON.
#include <string>

#include "tresk/DB/Models/Event.hpp"
#include "tresk/DB/Models/ModelsDataMapper.hpp"

namespace tresk {

struct EventsBodyWriter {
    /// Appends the event object (an attribute record: its payload); false, with nothing
    /// appended, when it cannot be written as JSON.
    static bool appendEvent(std::string& out, const ModelsDataMapping& mapper, const Event& event);
};

}  // namespace tresk
