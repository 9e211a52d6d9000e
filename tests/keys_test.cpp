// The key material of a run: the loaders prepare the fast paths, which until
// then are the reference procedures, and the end of the run, by whatever
// path, wipes the key, the table and everything derived from them.
#include "keys/keys.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "cipher/cipher.h"
#include "cipher/kernel.h"
#include "cipher/kernel_tables.h"
#include "os/calls.h"
#include "os/os.h"
#include "tests/cli_common.h"
#include "tests/support.h"
#include "tests/unit_support.h"

namespace {

bool AllZero(const void* where, std::size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(where);
  for (std::size_t i = 0; i < size; ++i)
    if (bytes[i] != 0) return false;
  return true;
}

// Nothing of the key, the table or what was derived from them is left.
bool Wiped() {
  return AllZero(Ключ, sizeof Ключ) && AllZero(ТаблицаЗамен, sizeof ТаблицаЗамен) &&
         AllZero(&ядро::ключевое.таблицы, sizeof ядро::ключевое.таблицы) &&
         std::strcmp(ИмяЯдра(), "reference") == 0;
}

void Zero(void* where, std::size_t size) {
  std::memset(where, 0, size);
}

class KeyMaterial : public testing::Test {
 protected:
  void SetUp() override {
    test::WriteFile(dir / "key.bin", key);
    test::WriteFile(dir / "table.bin", table);
  }
  void Load() {
    ПрочитатьТЗ(unit::Utf16((dir / "table.bin").string()).c_str());
    ПрочитатьКлюч(unit::Utf16((dir / "key.bin").string()).c_str());
  }
  test::TempDir dir;
  const std::string key = test::RandomBytes(32, 41);
  const std::string table = test::ReadFile(test::Table("tc26_z"));
  const Блок block = 0x0123456789ABCDEFull;
};

TEST_F(KeyMaterial, UnpreparedFastPathsAreTheReference) {
  ЗабытьЯдро(Zero);
  ref::Load(key, table);
  EXPECT_STREQ(ИмяЯдра(), "reference");
  EXPECT_FALSE(ВыбратьЯдро("portable")) << "a kernel over tables never built";
  EXPECT_EQ(БыстроеЗашифрование(block), Зашифрование(block));
  EXPECT_EQ(БыстраяИмитовставка(block), ВыработкаИмитовставки(block));
  ПодготовитьЯдро();
  EXPECT_STRNE(ИмяЯдра(), "reference");
  EXPECT_EQ(БыстроеЗашифрование(block), Зашифрование(block));
}

TEST_F(KeyMaterial, TheLoadersPrepareAndTheReleaseWipes) {
  ЗабытьЯдро(Zero);
  Load();
  EXPECT_STRNE(ИмяЯдра(), "reference") << "the loaders left the fast paths unprepared";
  EXPECT_EQ(БыстроеЗашифрование(block), Зашифрование(block));
  ОтпуститьКлючи();
  EXPECT_TRUE(Wiped());
}

// Every way out of the process goes through ОС::Выход, which wipes first:
// a child stops at its exit and reports what it finds.
TEST_F(KeyMaterial, EveryExitWipes) {
  for (int status : {0, 1}) {
    SCOPED_TRACE(status);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      Load();
      if (Wiped()) _exit(3);  // nothing was loaded: the check would prove nothing
      ОС::Заменить(
          "exit", +[](int) { _exit(Wiped() ? 0 : 2); });
      ОС::Выход(status);
    }
    int result = 0;
    ASSERT_EQ(waitpid(child, &result, 0), child);
    ASSERT_TRUE(WIFEXITED(result));
    EXPECT_EQ(WEXITSTATUS(result), 0) << "2: the key material outlived the exit";
  }
}

}  // namespace
