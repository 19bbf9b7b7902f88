#pragma once
// FormulaTemplate: a policy formula parsed once, each of its placeholders
// ("@" + a code) standing as a slot of the parsed tree, so that evaluating it
// for a claim binds the numbers the placeholders would be replaced by
// instead of replacing text and parsing the result again.
//
// A binding gives exactly what text substitution followed by u_compute
// gives, or nothing, and then the caller substitutes and parses as before.
// That holds because a template is made only of a formula whose slots the
// parser reads as operands (not inside a quoted text, not run together with
// a neighbouring number or name), and a binding is made only when
//   - every slot's replacement is the one substitution would choose: the
//     first replacement in order whose placeholder the text holds there,
//     and its code is the whole code written after the "@" (a shorter code
//     first would rewrite the beginning of a longer one);
//   - every value put in is one plain number literal, so the text with the
//     values in has the template's tokens with numbers in the slots.
// Anything else (a value that is a text, empty, negative or an expression; a
// placeholder without a replacement; a formula calling a function of the
// component, which is bound to one session) takes the text route, which
// also reports the formula that does not parse.
//
// Thread rules: a template is immutable once made. FormulaTemplateCache is
// per thread (each worker thread owns its context), so it needs no lock.

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/dataset/data_set.h"
#include "platform/dataset/expression.h"
#include "platform/text/decimal.h"

namespace zanq {

// An amount a formula names besides the factors ("@base", "@shje",
// "@bxje"): the code of its placeholder and the text put in for it.
struct FormulaAmount {
  std::string_view code;
  std::string text;
};

// The amounts replaced before the factors and after them, each list in order.
struct FormulaAmounts {
  std::span<const FormulaAmount> before;
  std::span<const FormulaAmount> after;
};

class FormulaTemplate {
 public:
  // The template of formula `text` as it stands in the policy tables, parsed
  // with `functions`; nullptr when the text cannot be evaluated through one.
  static std::unique_ptr<FormulaTemplate> Make(std::string_view text,
                                               const FunctionRegistry* functions);

  // The formula's value (not rounded) with the amounts and the factors of
  // `factors` (columns xgys and ysz, every row, in order) put in; nullopt
  // when substitution could give anything else, see above.
  std::optional<Decimal> Evaluate(const FormulaAmounts& amounts, const DataSet& factors) const;

 private:
  // A replacement as substitution takes them: placeholder code and text.
  struct Replacement {
    std::string_view code;
    std::string_view text;
  };
  // Chooses, for every code the formula names (codes_[i]), the text
  // substitution would put in; false when substitution would not simply
  // replace each written placeholder by one replacement's text.
  bool Choose(std::span<const Replacement> in_order,
              std::vector<std::optional<std::string_view>>& chosen) const;

  std::vector<std::string> codes_;  // the codes written, each once; codes_[i] is column i + 1
  Expression expression_;
};

// The templates of one thread, made the first time a formula text is seen
// and kept by that text. A text that cannot have a template is remembered as
// such. Bounded: when full, the cache starts over.
class FormulaTemplateCache {
 public:
  static constexpr size_t kMaxFormulas = 4096;

  // The calling thread's cache.
  static FormulaTemplateCache& ForThread();

  // The template of `text` (see FormulaTemplate::Make), or nullptr.
  const FormulaTemplate* Find(std::string_view text, const FunctionRegistry* functions);

  size_t size() const { return templates_.size(); }
  void Clear() { templates_.clear(); }

 private:
  struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
  };
  std::unordered_map<std::string, std::unique_ptr<FormulaTemplate>, TextHash, std::equal_to<>>
      templates_;
};

}  // namespace zanq
