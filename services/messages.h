// Every message of the utility, as console strings.
#pragma once

namespace сообщение {

inline constexpr const char16_t* НетФайла = u"^Ошибка: файл не существует.^";
inline constexpr const char16_t* РазмерТаблицы =
    u"^Ошибка: размер файла не соответствует размеру таблицы.^";
inline constexpr const char16_t* РазмерКлюча =
    u"^Ошибка: размер файла не соответствует размеру ключа.^";
inline constexpr const char16_t* НеОткрытьФайл = u"^Ошибка: невозможно открыть файл.^";
inline constexpr const char16_t* НеКратен8 = u"^Ошибка: размер файла не кратен 8.^";
inline constexpr const char16_t* НеОткрытьДляЧтения =
    u"^Ошибка: невозможно открыть файл для чтения.^";
inline constexpr const char16_t* НеОткрытьДляПисьма =
    u"^Ошибка: невозможно открыть файл для письма.^";
inline constexpr const char16_t* НеПрочитать = u"^Ошибка: невозможно прочитать файл.^";
inline constexpr const char16_t* НеЗаписать = u"^Ошибка: невозможно записать файл.^";
inline constexpr const char16_t* НетПамяти = u"^Ошибка: недостаточно памяти.^";
inline constexpr const char16_t* НарушенПорядок = u"Нарушен порядок указания ключей и значений.^";
inline constexpr const char16_t* КлючНеопознан = u"Ключ неопознан или не был указан.";
inline constexpr const char16_t* НеверноеЗначение = u"Неверное значение параметра.";
inline constexpr const char16_t* НеопознанныйЗнак = u"Неопознанный знак в числе.";
inline constexpr const char16_t* Выполнено = u"Шифрование выполнено.";
// The warning on the standard error for /С; the synchro-message in Latin
// capitals and ".^" follow.
inline constexpr const char16_t* ЦифрыСинхропосылки =
    u"Внимание: строчные буквы и кириллические В, Е в синхропосылке имеют другие значения, "
    u"чем похожие заглавные латинские; заглавными латинскими она была бы ";
inline constexpr const char16_t* НеСовпадает = u"^Ошибка: имитовставка не совпадает.^";
// The program's version, as the build gives it (ASCII), and the line break
// of the system's own tools: a script's $(gost89 --version) is just that.
#if defined(_WIN32)
inline constexpr const char16_t* Версия = u"gost89 " GOST89_VERSION "^";
#else
inline constexpr const char16_t* Версия = u"gost89 " GOST89_VERSION "~\n";
#endif

}  // namespace сообщение
