// Loading of the key file (32 bytes) and the substitution-table file (128
// bytes): raw images of Ключ and ТаблицаЗамен. On any failure the process
// ends inside the call with its message.
//
// Each file stays open, shared for reading only, from its loading until
// ОтпуститьКлючи (or its next loading): while it is held, no output of the
// run can be opened on it, by any name or link, so the key and the table can
// never be overwritten by the run that needs them.
//
// Each loading prepares the fast paths for what is loaded. ОтпуститьКлючи
// closes both files and wipes the key, the table and everything derived
// from them; the process does it by itself whenever it ends through ОС::Выход.
#pragma once

void ПрочитатьТЗ(const char16_t* имя);
void ПрочитатьКлюч(const char16_t* имя);
void ОтпуститьКлючи();
