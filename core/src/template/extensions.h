#pragma once
// The filters and global functions this system adds to the template engine. Internal to the
// template module.

#include "template/engine/jinja.h"

namespace vellox::tmpl {

// Adds the filters currency, number, percent, ordinal, pad, truncate, wordwrap, date and
// datetime, then the functions date, datetime and now, in that order.
void add_extensions(jinja::Environment& env);

}  // namespace vellox::tmpl
