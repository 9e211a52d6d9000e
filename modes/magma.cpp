// Magma (/М) in the modes of GOST R 34.13-2015: simple replacement (ECB),
// gamma (CTR, with /П CTR-ACPKM), gamma with output feedback (OFB), simple
// replacement with chaining (CBC) and gamma with ciphertext feedback (CFB,
// s = n = 64), and the MAC beside them. The file's blocks are the
// standard's, most significant byte first; the values held here are their
// numbers, which the 28147-89 cycles under the loaded key, read as the
// standard reads it (ПеревестиКлючВМагму), encrypt as Magma does. The runs
// of whole blocks are the kernels' in Порядок::Магма; the driver's single
// blocks and last bytes are least significant byte first, so Один and
// ГаммаХвоста turn theirs round (ОбратныйПорядок).
#include "cipher/magma.h"

#include <algorithm>
#include <cstring>

#include "modes/driver.h"
#include "modes/magma.h"
#include "modes/meshing.h"
#include "modes/modes.h"
#include "services/console.h"
#include "services/messages.h"

namespace {

// The value of the run's initial value as the standard writes it (its
// bytes most significant first), the last 8 bytes' of `блок` 0, the first
// of z blocks, and so on.
Блок НачальныйБлок(const Прогон& прогон, std::size_t блок) {
  return ПрочестьБлокМагмы(прогон.начальное + 8 * блок);
}

// The register of z blocks (1 to 3) of CBC, CFB and OFB: the block used next
// is р[0], the block taken in goes last.
struct Регистр {
  Блок р[3] = {};
  std::size_t z = 1;

  explicit Регистр(const Прогон& прогон) {
    z = std::max<std::size_t>(1, std::min<std::size_t>(3, прогон.длинаНачального / 8));
    for (std::size_t i = 0; i < z; ++i) р[i] = НачальныйБлок(прогон, i);
  }
  void Взять(Блок блок) {
    for (std::size_t i = 0; i + 1 < z; ++i) р[i] = р[i + 1];
    р[z - 1] = блок;
  }
  // The register after the `число` blocks at `вх` (file bytes) are taken in.
  void ВзятьБлоки(const std::uint8_t* вх, std::size_t число) {
    const std::size_t с = число < z ? 0 : число - z;
    for (std::size_t i = с; i < число; ++i) Взять(ПрочестьБлокМагмы(вх + 8 * i));
  }
};

// ---------------------------------------------------------------- ECB

struct ПростаяЗамена final : Режим {
  explicit ПростаяЗамена(const Прогон& прогон) : зашифровать(прогон.зашифровать) {
    делится = true;
    целыми = true;
  }
  void Ряд(const std::uint8_t* вх, std::uint8_t* вых, std::uint64_t, std::size_t число,
           void*) override {
    if (зашифровать)
      БыстроеЗашифрованиеРяда(ключ, Порядок::Магма, вх, вых, число);
    else
      БыстроеРасшифрованиеРяда(ключ, Порядок::Магма, вх, вых, число);
  }
  void ПослеРяда(const std::uint8_t*, std::uint64_t) override {}
  Блок Один(Блок вход) override {
    std::uint8_t байты[8];
    ЗаписатьБлок(байты, вход);
    Ряд(байты, байты, 0, 1, nullptr);
    return ПрочестьБлок(байты);
  }
  Блок ГаммаХвоста() override { return 0; }  // never asked: whole blocks only (целыми)

  const КлючЯдра& ключ = ЗагруженныйКлюч();
  bool зашифровать;
};

// ---------------------------------------------------------------- CTR

// The counter block of block 0: the initial value's 32 bits, then 32 zero
// bits; it adds 1 per block, modulo 2^64.
Блок НачальныйСчётчик(const Прогон& прогон) {
  const std::size_t длина = std::min<std::size_t>(прогон.длинаНачального, 8);
  Блок IV = 0;
  for (std::size_t k = прогон.длинаНачального - длина; k < прогон.длинаНачального; ++k)
    IV = (IV << 8) | прогон.начальное[k];
  return static_cast<Блок>(static_cast<Слово>(IV)) << 32;
}

// The gamma of `ключ` over blocks [начало, начало + число) from the counter
// `счётчик` of block `начало`, onto the input.
void СчётчикиНаРяд(const КлючЯдра& ключ, Блок счётчик, const std::uint8_t* вх, std::uint8_t* вых,
                   std::size_t число) {
  БыстрыйСчётчикРяда(ключ, Счёт::Приращение, Порядок::Магма, счётчик, вх, вых, число);
}

struct Гамма final : Режим {
  explicit Гамма(const Прогон& прогон) : счётчик(НачальныйСчётчик(прогон)) { делится = true; }
  void Ряд(const std::uint8_t* вх, std::uint8_t* вых, std::uint64_t начало, std::size_t число,
           void*) override {
    СчётчикиНаРяд(ключ, счётчик + начало, вх, вых, число);
  }
  void ПослеРяда(const std::uint8_t*, std::uint64_t блоков) override { счётчик += блоков; }
  Блок Один(Блок вход) override { return ИсклИЛИШир(вход, ГаммаХвоста()); }
  // The gamma of the next block, which it passes, in the order the driver
  // combines it with the file's bytes.
  Блок ГаммаХвоста() override { return ОбратныйПорядок(БыстроеЗашифрование(ключ, счётчик++)); }

  const КлючЯдра& ключ = ЗагруженныйКлюч();
  Блок счётчик;  // of the next block
};

// The keys of CTR-ACPKM: the key of section 0 is the loaded one, each next
// one the encryption under the key before of the 32 bytes 0x80 to 0x9f. A
// section is 1024 bytes, as the OpenSSL GOST engine's magma-ctr-acpkm has
// it: the sections of key meshing.
class КлючиАКПКМ {
 public:
  КлючиАКПКМ() {
    Охранять(охрана, &текущий, sizeof текущий);
    текущий = ЗагруженныйКлюч();
  }
  ~КлючиАКПКМ() { СнятьОхрану(охрана, ОС::Стереть); }
  КлючиАКПКМ(const КлючиАКПКМ&) = delete;
  КлючиАКПКМ& operator=(const КлючиАКПКМ&) = delete;

  const КлючЯдра& Текущий() const { return текущий; }
  // On to the key of section `номер`.
  void К(std::uint64_t номер) {
    while (отрезок < номер) {
      // The four blocks in one run: a batch of the kernel's costs less than
      // four chains.
      std::uint8_t D[32];
      for (int i = 0; i < 32; ++i) D[i] = static_cast<std::uint8_t>(0x80 + i);
      БыстроеЗашифрованиеРяда(текущий, Порядок::Магма, D, D, 4);
      ПодготовитьКлючМагмы(D, текущий);
      ОС::Стереть(D, sizeof D);
      ++отрезок;
    }
  }

 private:
  КлючЯдра текущий;
  std::uint64_t отрезок = 0;
  ОхранаКлюча охрана;
};

// CTR-ACPKM: the counter as in CTR, the key of each section made in the
// file's order, in Заготовить on the pieces' path and in Ряд on the
// buffered one.
struct ГаммаАКПКМ final : Режим {
  explicit ГаммаАКПКМ(const Прогон& прогон) : счётчик(НачальныйСчётчик(прогон)) {
    делится = true;
    заготовка = sizeof(ЗаготовкаКуска);
  }
  void Заготовить(const std::uint8_t*, std::uint64_t начало, std::size_t число,
                  void* место) override {
    auto& з = *static_cast<ЗаготовкаКуска*>(место);
    з.первый = начало / БлоковНаКлюч;
    ПоОтрезкам(начало, число, [&](std::size_t, std::size_t, std::uint64_t номер) {
      ключи.К(номер);
      std::memcpy(з.отрезки[номер - з.первый].ключ, ключи.Текущий().ключ, sizeof(Слово[8]));
    });
  }
  void Ряд(const std::uint8_t* вх, std::uint8_t* вых, std::uint64_t начало, std::size_t число,
           void* место) override {
    const std::uint64_t первый = позиция + начало;
    ПоОтрезкам(первый, число, [&](std::size_t от, std::size_t n, std::uint64_t номер) {
      Блок блок;
      const КлючЯдра* к;
      if (место != nullptr) {
        к = &static_cast<ЗаготовкаКуска*>(место)->Ключ(номер, блок);
      } else {
        ключи.К(номер);
        к = &ключи.Текущий();
      }
      СчётчикиНаРяд(*к, счётчик + первый + от, вх + 8 * от, вых + 8 * от, n);
    });
  }
  void ПослеРяда(const std::uint8_t*, std::uint64_t блоков) override { позиция += блоков; }
  Блок Один(Блок вход) override { return ИсклИЛИШир(вход, ГаммаХвоста()); }
  Блок ГаммаХвоста() override {
    ключи.К(позиция / БлоковНаКлюч);
    const Блок гамма = БыстроеЗашифрование(ключи.Текущий(), счётчик + позиция);
    ++позиция;
    return ОбратныйПорядок(гамма);
  }

  КлючиАКПКМ ключи;
  Блок счётчик;  // of block 0
  // The blocks passed: the buffered path's runs, the pieces' all at once
  // after the last.
  std::uint64_t позиция = 0;
};

// ---------------------------------------------------------------- OFB

// Each gamma block is the encryption of the register's first, which the
// register then takes in: z chains, one after another block by block.
struct ОбратнаяСвязьПоВыходу final : Режим {
  explicit ОбратнаяСвязьПоВыходу(const Прогон& прогон) : регистр(прогон) {}
  void Ряд(const std::uint8_t* вх, std::uint8_t* вых, std::uint64_t, std::size_t число,
           void*) override {
    for (std::size_t i = 0; i < число; ++i)
      ЗаписатьБлокМагмы(вых + 8 * i, ПрочестьБлокМагмы(вх + 8 * i) ^ Дальше());
  }
  void ПослеРяда(const std::uint8_t*, std::uint64_t) override {}
  Блок Один(Блок вход) override { return ИсклИЛИШир(вход, ОбратныйПорядок(Дальше())); }
  Блок ГаммаХвоста() override { return ОбратныйПорядок(Дальше()); }

  Блок Дальше() {
    const Блок гамма = БыстроеЗашифрование(ключ, регистр.р[0]);
    регистр.Взять(гамма);
    return гамма;
  }

  const КлючЯдра& ключ = ЗагруженныйКлюч();
  Регистр регистр;
};

// ------------------------------------------------------- CBC and CFB

// CBC (`сЗацеплением`) and CFB: block i's register block is ciphertext block
// i - z, the initial value's before the first. Encryption is a chain;
// decryption has every ciphertext block, so its runs share: each piece's
// first z register blocks are the last ones before it, which Заготовить
// keeps in the file's order and leaves in the piece's place.
struct Зацепление final : Режим {
  Зацепление(const Прогон& прогон, bool сЗацеплением)
      : регистр(прогон), расшифрование(!прогон.зашифровать), сЗацеплением(сЗацеплением) {
    делится = расшифрование;
    заготовка = расшифрование ? sizeof регистр.р : 0;
    целыми = сЗацеплением;
  }

  void Заготовить(const std::uint8_t* вх, std::uint64_t, std::size_t число, void* место) override {
    std::memcpy(место, регистр.р, sizeof регистр.р);
    регистр.ВзятьБлоки(вх, число);
  }

  void Ряд(const std::uint8_t* вх, std::uint8_t* вых, std::uint64_t, std::size_t число,
           void* место) override {
    if (!расшифрование) {
      Цепь(вх, вых, число);
      return;
    }
    // The register's blocks as the file has them, the oldest first.
    const Блок* р = место != nullptr ? static_cast<const Блок*>(место) : регистр.р;
    std::uint8_t байты[24];
    for (std::size_t i = 0; i < регистр.z; ++i) ЗаписатьБлокМагмы(байты + 8 * i, р[i]);
    if (сЗацеплением)  // P_i = D(C_i) xor C_{i-z}
      БыстроеРасшифрованиеСЗацеплениемРяда(ключ, Порядок::Магма, байты, регистр.z, вх, вых, число);
    else  // P_i = C_i xor E(C_{i-z})
      БыстроеРасшифрованиеСОбратнойСвязьюРяда(ключ, Порядок::Магма, байты, регистр.z, вх, вых,
                                              число);
    if (место == nullptr) регистр.ВзятьБлоки(вх, число);
  }

  // Encryption: each block waits for the ciphertext z blocks before it.
  void Цепь(const std::uint8_t* вх, std::uint8_t* вых, std::size_t число) {
    for (std::size_t i = 0; i < число; ++i) {
      const Блок P = ПрочестьБлокМагмы(вх + 8 * i);
      const Блок C = сЗацеплением ? БыстроеЗашифрование(ключ, P ^ регистр.р[0])
                                  : P ^ БыстроеЗашифрование(ключ, регистр.р[0]);
      регистр.Взять(C);
      ЗаписатьБлокМагмы(вых + 8 * i, C);
    }
  }

  void ПослеРяда(const std::uint8_t*, std::uint64_t) override {}
  Блок Один(Блок вход) override {
    std::uint8_t вх[8], вых[8];
    ЗаписатьБлок(вх, вход);
    if (расшифрование)
      Ряд(вх, вых, 0, 1, nullptr);
    else
      Цепь(вх, вых, 1);
    return ПрочестьБлок(вых);
  }
  // CFB's last 1 to 7 bytes (CBC takes whole blocks only: целыми).
  Блок ГаммаХвоста() override { return ОбратныйПорядок(БыстроеЗашифрование(ключ, регистр.р[0])); }

  const КлючЯдра& ключ = ЗагруженныйКлюч();
  Регистр регистр;
  bool расшифрование;
  bool сЗацеплением;
};

// The run of mode Р over the run's input, whose size a mode of whole blocks
// refuses before the run when it is not a multiple of 8.
template <class Р, class... А>
void Запустить(const Прогон& прогон, А... а) {
  const std::uint64_t размер = РазмерВхода(прогон.вход);
  Р режим(прогон, а...);
  if (режим.целыми && размер % 8 != 0) Вывод::Отказ(сообщение::НеКратен8);
  Прогнать(прогон, размер, режим);
}

}  // namespace

void МагмаПростаяЗамена(const Прогон& прогон) {
  Запустить<ПростаяЗамена>(прогон);
}

void МагмаГаммирование(const Прогон& прогон) {
  if (прогон.преобразование)
    Запустить<ГаммаАКПКМ>(прогон);
  else
    Запустить<Гамма>(прогон);
}

void МагмаГаммированиеСОбратнойСвязьюПоВыходу(const Прогон& прогон) {
  Запустить<ОбратнаяСвязьПоВыходу>(прогон);
}

void МагмаПростаяЗаменаСЗацеплением(const Прогон& прогон) {
  Запустить<Зацепление>(прогон, true);
}

void МагмаГаммированиеСОбратнойСвязью(const Прогон& прогон) {
  Запустить<Зацепление>(прогон, false);
}

// ---------------------------------------------------------------- MAC

Блок ЦепьМагмы(const КлючЯдра& к, Блок S, const std::uint8_t* вх, std::size_t блоков) {
  for (std::size_t i = 0; i < блоков; ++i)
    S = БыстроеЗашифрование(к, S ^ ПрочестьБлокМагмы(вх + 8 * i));
  return S;
}

Блок ИтогМагмы(const КлючЯдра& к, Блок S, std::uint64_t длина) {
  // K1 = R·x and K2 = R·x² in GF(2^64) modulo x^64 + x^4 + x^3 + x + 1, R =
  // E(0).
  auto дважды = [](Блок b) { return (b << 1) ^ ((b >> 63) != 0 ? 0x1b : 0); };
  const Блок K1 = дважды(БыстроеЗашифрование(к, 0)), K2 = дважды(K1);
  const std::size_t хвост = длина % 8;
  Блок последний = длина == 0 ? 0 : Расшифрование(S, к.ключ);
  if (длина != 0 && хвост == 0) return БыстроеЗашифрование(к, последний ^ K1);
  последний ^= Блок{0x80} << (8 * (7 - хвост));
  return БыстроеЗашифрование(к, последний ^ K2);
}
