// Gamma: the counter mode. The same operation encrypts and decrypts.
#include <cstring>

#include "cipher/counter.h"
#include "cipher/kernel.h"
#include "modes/driver.h"
#include "modes/meshing.h"
#include "modes/modes.h"

namespace {

// The counter mode over the file: S1 and S2 are the counter before the next
// block; each part of a run starts from it stepped ahead to the part.
struct Гамма final : Режим {
  explicit Гамма(const Прогон& прогон) {
    Блок засев = БыстроеЗашифрование(ключ, static_cast<Блок>(прогон.синхропосылка));
    S1 = Младшая(засев);
    S2 = Старшая(засев);
    делится = true;
  }
  void Ряд(const std::uint8_t* вх, std::uint8_t* вых, std::uint64_t начало, std::size_t число,
           void*) override {
    Слово s1 = S1, s2 = S2;
    ШагиСчётчика(s1, s2, начало);
    БыстроеГаммированиеРяда(ключ, s1, s2, вх, вых, число);
  }
  void ПослеРяда(const std::uint8_t*, std::uint64_t блоков) override {
    ШагиСчётчика(S1, S2, блоков);
  }
  Блок Один(Блок вход) override { return ИсклИЛИШир(вход, ГаммаХвоста()); }
  Блок ГаммаХвоста() override {
    ШагСчётчика(S1, S2);
    return БыстроеЗашифрование(ключ, Соединить(S1, S2));
  }

  const КлючЯдра& ключ = ЗагруженныйКлюч();
  Слово S1, S2;
};

// The counter mode with key meshing (/П): at the start of each 1024 bytes
// but the first the counter, as the step before left it, is encrypted once
// under their new key, and steps on from there. `счётчик` is the counter at
// the start of the bytes of ключи's key, before their first step; the keys
// and it go on in the file's order, in Заготовить on the pieces' path and in
// Ряд on the buffered one.
struct ГаммаСПреобразованием final : Режим {
  explicit ГаммаСПреобразованием(const Прогон& прогон)
      : счётчик(БыстроеЗашифрование(ЗагруженныйКлюч(), static_cast<Блок>(прогон.синхропосылка))) {
    делится = true;
    заготовка = sizeof(ЗаготовкаКуска);
  }

  // The keys and the counter on to the bytes of key `номер`.
  void КОтрезку(std::uint64_t номер) {
    while (ключи.Отрезок() < номер) {
      Слово s1 = Младшая(счётчик), s2 = Старшая(счётчик);
      ШагиСчётчика(s1, s2, БлоковНаКлюч);
      счётчик = ключи.Дальше(Соединить(s1, s2));
    }
  }

  void Заготовить(const std::uint8_t*, std::uint64_t начало, std::size_t число,
                  void* место) override {
    auto& з = *static_cast<ЗаготовкаКуска*>(место);
    з.первый = начало / БлоковНаКлюч;
    ПоОтрезкам(начало, число, [&](std::size_t, std::size_t, std::uint64_t номер) {
      КОтрезку(номер);
      ЗаготовкаКуска::Отрезок& о = з.Место(номер);
      std::memcpy(о.ключ, ключи.Текущий().ключ, sizeof о.ключ);
      о.блок = счётчик;
    });
  }

  void Ряд(const std::uint8_t* вх, std::uint8_t* вых, std::uint64_t начало, std::size_t число,
           void* место) override {
    const std::uint64_t первый = позиция + начало;
    ПоОтрезкам(первый, число, [&](std::size_t от, std::size_t n, std::uint64_t номер) {
      Блок с;
      const КлючЯдра* к;
      if (место != nullptr) {
        к = &static_cast<ЗаготовкаКуска*>(место)->Ключ(номер, с);
      } else {
        КОтрезку(номер);
        к = &ключи.Текущий();
        с = счётчик;
      }
      Слово s1 = Младшая(с), s2 = Старшая(с);
      ШагиСчётчика(s1, s2, первый + от - номер * БлоковНаКлюч);
      БыстроеГаммированиеРяда(*к, s1, s2, вх + 8 * от, вых + 8 * от, n);
    });
  }
  void ПослеРяда(const std::uint8_t*, std::uint64_t блоков) override { позиция += блоков; }
  Блок Один(Блок вход) override { return ИсклИЛИШир(вход, ГаммаХвоста()); }
  // The gamma of the next block, which it passes.
  Блок ГаммаХвоста() override {
    const std::uint64_t номер = позиция / БлоковНаКлюч;
    КОтрезку(номер);
    Слово s1 = Младшая(счётчик), s2 = Старшая(счётчик);
    ШагиСчётчика(s1, s2, позиция - номер * БлоковНаКлюч + 1);
    ++позиция;
    return БыстроеЗашифрование(ключи.Текущий(), Соединить(s1, s2));
  }

  ПреобразуемыйКлюч ключи;
  Блок счётчик;
  // The blocks passed: the buffered path's runs, the pieces' all at once
  // after the last.
  std::uint64_t позиция = 0;
};

}  // namespace

void Гаммирование(const Прогон& прогон) {
  std::uint64_t размер = РазмерВхода(прогон.вход);
  if (прогон.преобразование) {
    ГаммаСПреобразованием режим(прогон);
    Прогнать(прогон, размер, режим);
    return;
  }
  Гамма режим(прогон);
  Прогнать(прогон, размер, режим);
}
