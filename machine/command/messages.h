// The messages the command processor gives in more than one place, each
// written once, so that every command that meets the same trouble words it
// the same way DOS users know it.
#pragma once

namespace command::msg {

inline constexpr const char* access_denied = "Access denied";
inline constexpr const char* bad_command = "Bad command or file name";
inline constexpr const char* duplicate_or_missing = "Duplicate file name or file not found";
inline constexpr const char* file_creation_error = "File creation error";
inline constexpr const char* file_not_found = "File not found";
inline constexpr const char* insufficient_memory = "Insufficient memory";
inline constexpr const char* invalid_drive = "Invalid drive specification";
inline constexpr const char* invalid_switch = "Invalid switch - ";  // followed by the switch
inline constexpr const char* path_not_found = "Path not found";
inline constexpr const char* read_fault = "Read fault";
inline constexpr const char* required_parameter_missing = "Required parameter missing";
inline constexpr const char* syntax_error = "Syntax error";
inline constexpr const char* too_many_files_open = "Too many files open";
inline constexpr const char* too_many_parameters = "Too many parameters - ";  // followed by the first extra

}  // namespace command::msg
