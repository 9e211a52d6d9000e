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

// Magma (/М), GOST R 34.12-2015, in the modes of GOST R 34.13-2015, under the
// loaded key as the standard reads its file (ПеревестиКлючВМагму, before
// the run): simple replacement (ECB) and with chaining (CBC) of whole
// blocks, either direction as the record says; gamma (CTR; with the
// record's преобразование CTR-ACPKM, the key changed every 1024 bytes),
// gamma with output feedback (OFB) and with ciphertext feedback (CFB) of
// any length, the last block cut.
void МагмаПростаяЗамена(const Прогон& прогон);
void МагмаГаммирование(const Прогон& прогон);
void МагмаГаммированиеСОбратнойСвязьюПоВыходу(const Прогон& прогон);
void МагмаПростаяЗаменаСЗацеплением(const Прогон& прогон);
void МагмаГаммированиеСОбратнойСвязью(const Прогон& прогон);
