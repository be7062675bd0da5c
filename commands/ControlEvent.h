#pragma once

namespace dravik {

// What a control of a form reports to the form's commands. A view reports every event its controls have; the
// commands decide which of them a handler takes (see MainWindowCommands::handle and ConnectionCheckCommands::handle).
enum class ControlEvent { Click, MouseEnter, MouseLeave };

} // namespace dravik
