// The table of the program's modes: one row each, read by the command line
// (the letter of /Ф, the name of --mode, what /С and /П may do), by the run
// (the procedure) and by the tests and fuzz targets (the letter and the
// name). A mode that is not in it does not exist anywhere.
#pragma once

#include <cstddef>

#include "modes/run.h"

struct ОписаниеРежима {
  char16_t буква;       // the letter of /Ф, a capital
  const char* имя;      // the name of --mode, and of the mode in the tests' names
  bool магма;           // a mode of /М (GOST R 34.13-2015), else of GOST 28147-89
  bool целыми;          // whole blocks only: any other length is refused
  bool синхропосылка;   // /С is used (else it is checked and left unused)
  int цифрНачального;   // with /М: the most hexadecimal digits /С may hold
  bool преобразование;  // /П is accepted (key meshing; with /М, ACPKM)
  // The run; null while the mode is not built (the run phase refuses it).
  void (*выполнить)(const Прогон& прогон);
};

// Every mode, in the order of the help text; the modes of /М after those of
// GOST 28147-89.
extern const ОписаниеРежима режимы[];
extern const std::size_t числоРежимов;

// The row of the letter (either case) among the modes of /М or of GOST
// 28147-89; null when that system has no such mode.
const ОписаниеРежима* РежимПоБукве(char16_t буква, bool магма);

// The row of --mode's name; null when that system has no such mode.
const ОписаниеРежима* РежимПоИмени(const char16_t* имя, bool магма);
