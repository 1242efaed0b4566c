#include "template/engine/internal.h"

namespace vellox::jinja {

struct Environment::State {};

Environment::Environment() : Environment(Settings{}) {}
Environment::Environment(Settings settings) : settings_(std::move(settings)), state_(std::make_unique<State>()) {}
Environment::~Environment() = default;
Environment::Environment(Environment&&) noexcept = default;
Environment& Environment::operator=(Environment&&) noexcept = default;

void Environment::set_settings(Settings settings) { settings_ = std::move(settings); }
Result<Ok> Environment::add_template(std::string, std::string_view) { return Ok{}; }
bool Environment::has_template(std::string_view) const { return false; }
void Environment::add_filter(std::string, Filter) {}
void Environment::add_function(std::string, Function) {}
void Environment::add_global(std::string, Value) {}
Result<std::string> Environment::render(std::string_view, const Value&) const {
    return make_error(ErrorKind::TemplateNotFound, "not implemented yet");
}

}  // namespace vellox::jinja
