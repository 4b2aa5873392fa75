// The built-in commands: the table that command lookup searches, and the
// handlers that run inside the interpreter. A handler takes no arguments,
// reads its words from the ArgList and returns the exit status.
#pragma once

#include <cstdint>

#include "zorbel/lang/exec.h"

namespace zorbel::builtins {

using lang::BuiltinHandler;

struct Builtin {
  const char* name;
  BuiltinHandler handler;
};

constexpr int builtin_count = 23;

// The 23 built-ins sorted by name, ended by {"", nullptr}.
extern const Builtin builtin_table[builtin_count + 1];

// The handler of a built-in name (exact, lower case), or null.
BuiltinHandler find_builtin(const char* name);

int16_t alias();
int16_t cat();
int16_t chdir();
int16_t cls();
int16_t echo();
int16_t exit();
int16_t ftime();
int16_t man();
int16_t mkdir();
int16_t path();
int16_t pause();
int16_t prompt();
int16_t pwd();
int16_t read();
int16_t set();
int16_t sleep();
int16_t unalias();
int16_t unset();
int16_t who();

}  // namespace zorbel::builtins
