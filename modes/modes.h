// The file transformations: simple replacement, gamma and gamma with
// feedback. Each takes the run record and either returns with its output
// complete and closed or ends the process with its message. The run chooses
// them through the table of modes (modes/table.h).
#pragma once

#include "modes/run.h"

// Each mode feeds the record's insert, when it has one, the plaintext it
// passes. Simple replacement is named by its direction, which the record's
// `зашифровать` repeats for the insert; gamma is the same both ways.
void ПростаяЗаменаЗ(const Прогон& прогон);
void ПростаяЗаменаР(const Прогон& прогон);
void Гаммирование(const Прогон& прогон);
void ГаммированиеСОбратнойСвязью(const Прогон& прогон);
