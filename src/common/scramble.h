#pragma once
// The two reversible scramblers of the component, and the login key.
//
// They hide values from a casual look; they are not encryption. Their
// constants are part of two stored formats: a value scrambled under one
// choice reads back only under the same choice, so none of them may change
// once databases and INI files exist.
//
// gf_encode / gf_decode: the scrambled values of the connection settings in
// the INI file. They work on the bytes of the ANSI code page, because the INI
// file is kept in that page on disk: the value is converted from UTF-8 to the
// ANSI page, its bytes are taken in reverse order and each byte is raised by
// kConfigShift (modulo 256), giving the bytes stored in the file. The
// scrambled side is therefore a byte string, not UTF-8 text: write it to
// the file and read it from the file without any code-page conversion.
//
// f_jm / f_jm2: the password of the stored database login (SS_LOGIN), under
// the login key. That value lives in a database column, so the scrambled form
// must stay text that any database and any code page carry unchanged. Each
// ASCII character of the password is combined with the key character in step
// with it (the key starts again after its last character): code + key code,
// less kLoginModulus as often as the sum exceeds it; unscrambling subtracts
// the key code and adds the modulus as often as the difference is below 0.
// A password of printable ASCII characters thus scrambles to ASCII
// characters. Every other character is scrambled too: it moves by the key
// code around the class of characters of its UTF-8 length (the Chinese
// characters U+4E00 to U+9FA5 form a class of their own, so they stay
// characters GBK can store), and comes back when unscrambled. The key
// advances by one per character.
//
// Thread rules: pure functions; LoginKey() reads the environment.

#include <string>
#include <string_view>

namespace zanq {

// The shift of gf_encode / gf_decode. One keeps the stored form free of the
// bytes an INI line cannot hold: for a text without control characters the
// scrambled bytes are never NUL, CR, LF, a blank or a tab (0xFF, the only
// byte that wraps to NUL, does not occur in GBK text), so the value survives
// the file's line structure and the trimming of values.
inline constexpr int kConfigShift = 1;

// The modulus of f_jm / f_jm2: the size of the ASCII range, so every ASCII
// text round-trips and a scrambled ASCII character stays ASCII (code 128,
// the one code outside it, comes only from control characters).
inline constexpr int kLoginModulus = 128;

// The scrambled form (bytes for the INI file) of a configuration value given
// as UTF-8 text. "" gives "". A character the ANSI page cannot hold is
// stored as '?' (an INI file in that page cannot carry it).
std::string gf_encode(std::string_view a_input);
// The plain UTF-8 text of a value scrambled by gf_encode (the bytes read from
// the INI file). "" gives "". Bytes that do not form a text of the ANSI page
// after unscrambling come back with U+FFFD in their place.
std::string gf_decode(std::string_view a_input);

// The byte layer of gf_encode / gf_decode, without code-page conversion:
// reverse and shift. DecodeConfigBytes(EncodeConfigBytes(b)) == b for every
// byte string b.
std::string EncodeConfigBytes(std::string_view ansi_bytes);
std::string DecodeConfigBytes(std::string_view scrambled);

// as_code (UTF-8) scrambled under the key text key_para. "" gives "". An
// empty key leaves the text unchanged.
std::string f_jm(std::string_view as_code, std::string_view key_para);
// The plain form of a value scrambled by f_jm under the same key.
// f_jm2(f_jm(x, k), k) == x for every ASCII text and every UTF-8 text x.
std::string f_jm2(std::string_view as_code, std::string_view key_para);

// The environment variable that configures the login key.
inline constexpr char kLoginKeyVariable[] = "ZANQ_LOGIN_KEY";
// The login key used when none is configured. Its letters come from the end
// of the alphabet so that no letter or digit of a password scrambles to a
// blank (which trimming the stored value would lose).
inline constexpr char kDefaultLoginKey[] = "xqrtz";

// True for a valid login key: exactly five lower-case ASCII letters.
bool IsValidLoginKey(std::string_view key);

// The login key under which the SS_LOGIN password is scrambled: the value of
// ZANQ_LOGIN_KEY when it is set and valid, otherwise kDefaultLoginKey. A set
// but invalid value is not used (a key of another shape would not be one the
// installation's tools can type back); the default applies instead and the
// diagnostic log says so, once. Every process that reads or writes the same
// database must use the same key.
std::string LoginKey();
// "" when ZANQ_LOGIN_KEY is unset or valid; otherwise what is wrong, naming
// the setting (the value itself, a secret, is not repeated).
std::string LoginKeySettingError();

}  // namespace zanq
