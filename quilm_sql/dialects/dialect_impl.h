// The dialects whose tokenizer settings have a type of their own. The other dialects' settings
// are built directly from the defaults (dialect.cpp).
#pragma once

#include "quilm_sql/tokens/tokenizer_config.h"

namespace quilm_sql::dialects {

class DialectImpl {
 public:
  virtual ~DialectImpl() = default;
  // A new settings record owned by the caller.
  virtual tokens::TokenizerConfig tokenizer_config() const = 0;
};

#define QS_DIALECT_IMPLS(X) \
  X(ClickHouseDialect)      \
  X(DatabricksDialect)      \
  X(SparkDialect)           \
  X(HiveDialect)            \
  X(MySQLDialect)           \
  X(AthenaDialect)          \
  X(BigQueryDialect)        \
  X(PostgresDialect)        \
  X(RedshiftDialect)        \
  X(TeradataDialect)        \
  X(SnowflakeDialect)       \
  X(StarRocksDialect)

#define QS_DECLARE_DIALECT_IMPL(name)                                \
  class name final : public DialectImpl {                            \
   public:                                                           \
    tokens::TokenizerConfig tokenizer_config() const override;       \
  };
QS_DIALECT_IMPLS(QS_DECLARE_DIALECT_IMPL)
#undef QS_DECLARE_DIALECT_IMPL

}  // namespace quilm_sql::dialects
