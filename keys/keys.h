// Loading of the key file (32 bytes) and the substitution-table file (128
// bytes): raw images of Ключ and ТаблицаЗамен. On any failure the process
// ends inside the call with its message.
#pragma once

void ПрочитатьТЗ(const char16_t* имя);
void ПрочитатьКлюч(const char16_t* имя);
