/* The LALR(1) grammar of decoding scripts and its parse actions. Only the
   first syntax error is reported: the error rules report it and stop. */

%code requires {
#include "decoding/CPNode.h"
#define YYLTYPE_IS_TRIVIAL 1
#define YYSTYPE_IS_TRIVIAL 1
}

%code {
#include <string>

#include "decoding/CParser.h"
#include "decoding/ScriptScanner_p.h"

#define YYINITDEPTH 200
#define YYMAXDEPTH 10000


int yylex();
void yyerror(const char* message);
CParser* ScanParser();
int ScanTokenLine();

namespace {

// The message of the syntax error found last, reported by an error rule.
std::string g_pendingError;
int g_pendingLine = -1;

void ReportPendingError() {
  if (!g_pendingError.empty()) ScanParser()->AddParseError(g_pendingError, g_pendingLine);
  g_pendingError.clear();
}

std::string NameOf(CPNode* node) {
  auto* ident = dynamic_cast<CPIdent*>(node);
  return ident ? ident->Name() : std::string();
}

// Moves the children of a list node, in order, into block; deletes list.
void MoveChildren(CPList* list, CPList* block) {
  for (CPNode* child : list->Children()) block->Append(child);
  list->Children().clear();
  delete list;
}

}  // namespace
}

%define api.value.type {CPNode*}
%define parse.error custom
%locations

%token LITERAL IDENTIFIER SELECT NL HEAD TAIL SIZEOF FIRST LAST PREV NEXT MORE
%token DEFAULT SUBSCRIPT SET EXTERN CONSTANT INPUT OUTPUT RETURN WHILE FOR IF ELSE

%right '=' PLUS_EQ MINUS_EQ MULT_EQ DIV_EQ MOD_EQ AND_EQ OR_EQ XOR_EQ RSHIFT_EQ LSHIFT_EQ
%left LOR
%left LAND
%left '|'
%left '^'
%left '&'
%left EQ NEQ
%left GRE LTE '>' '<'
%left LSHIFT RSHIFT
%left '+' '-'
%left '*' '/' '%'
%right '~' '!'
%left INCREMENT DECREMENT
%token ';' '(' ')' '{' '}' ',' '[' ']' ':'

%start file

%%

file
  : %empty { $$ = nullptr; }
  | file declaration { $$ = nullptr; }
  ;

declaration
  : global_decl
  | extern_decl
  | const_decl
  | func_decl
  ;

global_decl
  : SET IDENTIFIER '=' exp ';' {
      ScanParser()->SetGlobal(NameOf($2), $4->Evaluate());
      delete $2;
      delete $4;
      $$ = nullptr;
    }
  | SET error ';' { ReportPendingError(); YYABORT; }
  ;

extern_decl
  : EXTERN IDENTIFIER ';' {
      ScanParser()->SetGlobal(NameOf($2), CPValue());
      delete $2;
      $$ = nullptr;
    }
  | EXTERN error ';' { ReportPendingError(); YYABORT; }
  ;

const_decl
  : CONSTANT IDENTIFIER '=' exp ';' {
      CParser* parser = ScanParser();
      const std::string name = NameOf($2);
      if (parser->FindGlobalSlot(name)) {
        parser->AddParseError("IDENTIFIER " + name + " is already declared as a global.", @1.first_line);
        YYABORT;
      }
      parser->SetConstant(name, $4->Evaluate());
      delete $2;
      delete $4;
      $$ = nullptr;
    }
  | CONSTANT error ';' { ReportPendingError(); YYABORT; }
  ;

func_decl
  : IDENTIFIER '(' maybe_param_list ')' statement_block {
      auto* function = new CPFunction(NameOf($1), static_cast<CPList*>($3), $5);
      delete $1;
      ScanParser()->AddFunction(function);
      $$ = nullptr;
    }
  | error { ReportPendingError(); YYABORT; }
  ;

statement_block
  : '{' statement_list '}' { $$ = $2; }
  ;

statement_list
  : %empty { $$ = new CPExpBlock; }
  | statement_list statement { static_cast<CPList*>($1)->Append($2); $$ = $1; }
  ;

statement
  : ';' { $$ = new CPLiteral(CPValue()); }
  | exp ';' { $$ = $1; }
  | statement_block { $$ = $1; }
  | RETURN exp ';' { $$ = new CPUnaryOperator(kOpReturn, $2); }
  | WHILE '(' exp ')' statement { $$ = new CPWhile($3, $5); }
  | IF '(' exp ')' statement optional_else {
      auto* select = new CPSelect;
      select->Append($3);
      select->Append($5);
      select->Append(new CPLiteral(CPValue(1)));
      select->Append($6);
      $$ = select;
    }
  | FOR '(' maybe_list ';' exp ';' maybe_list ')' statement {
      auto* outer = new CPExpBlock;
      MoveChildren(static_cast<CPList*>($3), outer);
      auto* body = new CPExpBlock;
      body->Append($9);
      MoveChildren(static_cast<CPList*>($7), body);
      outer->Append(new CPWhile($5, body));
      $$ = outer;
    }
  | error { ReportPendingError(); YYABORT; }
  ;

optional_else
  : %empty { $$ = new CPLiteral(CPValue()); }
  | ELSE statement { $$ = $2; }
  ;

maybe_param_list
  : %empty { $$ = new CPList; }
  | param_list
  ;

param_list
  : parameter { auto* list = new CPListOperator; list->Append($1); $$ = list; }
  | param_list ',' parameter { static_cast<CPList*>($1)->Append($3); $$ = $1; }
  ;

parameter
  : IDENTIFIER
  ;

list_operator
  : '[' maybe_list ']' { $$ = $2; }
  ;

maybe_list
  : %empty { $$ = new CPListOperator; }
  | exp_list
  ;

exp_list
  : exp { auto* list = new CPListOperator; list->Append($1); $$ = list; }
  | exp_list ',' exp { static_cast<CPList*>($1)->Append($3); $$ = $1; }
  ;

exp
  : rawexp
  | lval
  | '(' rawexp ')' { $$ = $2; }
  ;

rawexp
  : LITERAL
  | list_operator
  | INPUT
  | exp '+' exp { $$ = new CPBinaryOperator(kOpAdd, $1, $3); }
  | exp '-' exp { $$ = new CPBinaryOperator(kOpSub, $1, $3); }
  | exp '*' exp { $$ = new CPBinaryOperator(kOpMul, $1, $3); }
  | exp '/' exp { $$ = new CPBinaryOperator(kOpDiv, $1, $3); }
  | exp '%' exp { $$ = new CPBinaryOperator(kOpMod, $1, $3); }
  | exp LSHIFT exp { $$ = new CPBinaryOperator(kOpShl, $1, $3); }
  | exp RSHIFT exp { $$ = new CPBinaryOperator(kOpShr, $1, $3); }
  | exp '&' exp { $$ = new CPBinaryOperator(kOpAnd, $1, $3); }
  | exp '|' exp { $$ = new CPBinaryOperator(kOpOr, $1, $3); }
  | exp '^' exp { $$ = new CPBinaryOperator(kOpXor, $1, $3); }
  | '~' exp { $$ = new CPUnaryOperator(kOpNot, $2); }
  | exp EQ exp { $$ = new CPBinaryOperator(kOpEq, $1, $3); }
  | exp GRE exp { $$ = new CPBinaryOperator(kOpGe, $1, $3); }
  | exp LTE exp { $$ = new CPBinaryOperator(kOpLe, $1, $3); }
  | exp NEQ exp { $$ = new CPBinaryOperator(kOpNe, $1, $3); }
  | exp '>' exp { $$ = new CPBinaryOperator(kOpGt, $1, $3); }
  | exp '<' exp { $$ = new CPBinaryOperator(kOpLt, $1, $3); }
  | '!' exp { $$ = new CPUnaryOperator(kOpLogNot, $2); }
  | exp LAND exp { $$ = new CPBinaryOperator(kOpLogAnd, $1, $3); }
  | exp LOR exp { $$ = new CPBinaryOperator(kOpLogOr, $1, $3); }
  | select
  | function_call
  | assignment
  | HEAD '(' exp ')' { $$ = new CPUnaryOperator(kOpHead, $3); }
  | TAIL '(' exp ')' { $$ = new CPUnaryOperator(kOpTail, $3); }
  | SIZEOF '(' exp ')' { $$ = new CPUnaryOperator(kOpSizeof, $3); }
  | FIRST '(' exp ')' { $$ = new CPUnaryOperator(kOpFirst, $3); }
  | LAST '(' exp ')' { $$ = new CPUnaryOperator(kOpLast, $3); }
  | PREV '(' exp ')' { $$ = new CPUnaryOperator(kOpPrev, $3); }
  | NEXT '(' exp ')' { $$ = new CPUnaryOperator(kOpNext, $3); }
  | MORE '(' exp ')' { $$ = new CPUnaryOperator(kOpMore, $3); }
  | const_array_subscript
  ;

const_array_subscript
  : LITERAL '[' exp ']' { $$ = new CPBinaryOperator(kOpSubscript, $1, $3); }
  | INPUT '[' exp ']' { $$ = new CPBinaryOperator(kOpSubscript, $1, $3); }
  | const_array_subscript '[' exp ']' { $$ = new CPBinaryOperator(kOpSubscript, $1, $3); }
  ;

lval_array_subscript
  : IDENTIFIER '[' exp ']' { $$ = new CPIndexedLVal(static_cast<CPLValue*>($1), $3); }
  | OUTPUT '[' exp ']' { $$ = new CPIndexedLVal(static_cast<CPLValue*>($1), $3); }
  | lval_array_subscript '[' exp ']' { $$ = new CPIndexedLVal(static_cast<CPLValue*>($1), $3); }
  ;

select
  : SELECT select_block { $$ = $2; }
  ;

select_block
  : '{' select_list '}' { $$ = $2; }
  ;

select_list
  : %empty { $$ = new CPSelect; }
  | select_list select_conditional ':' statement {
      static_cast<CPList*>($1)->Append($2);
      static_cast<CPList*>($1)->Append($4);
      $$ = $1;
    }
  ;

select_conditional
  : exp
  | DEFAULT
  ;

function_call
  : IDENTIFIER '(' arg_list_maybe ')' {
      $$ = new CPFuncCall(NameOf($1), $3);
      delete $1;
    }
  ;

arg_list_maybe
  : %empty { $$ = new CPListOperator; }
  | arg_list
  ;

arg_list
  : arg_list ',' exp { static_cast<CPList*>($1)->Append($3); $$ = $1; }
  | exp { auto* list = new CPListOperator; list->Append($1); $$ = list; }
  ;

assignment
  : lval '=' exp { $$ = new CPAssignmentOperator(kOpAssign, static_cast<CPLValue*>($1), $3); }
  | lval PLUS_EQ exp { $$ = new CPAssignmentOperator(kOpAdd, static_cast<CPLValue*>($1), $3); }
  | lval MINUS_EQ exp { $$ = new CPAssignmentOperator(kOpSub, static_cast<CPLValue*>($1), $3); }
  | lval MULT_EQ exp { $$ = new CPAssignmentOperator(kOpMul, static_cast<CPLValue*>($1), $3); }
  | lval DIV_EQ exp { $$ = new CPAssignmentOperator(kOpDiv, static_cast<CPLValue*>($1), $3); }
  | lval MOD_EQ exp { $$ = new CPAssignmentOperator(kOpMod, static_cast<CPLValue*>($1), $3); }
  | lval AND_EQ exp { $$ = new CPAssignmentOperator(kOpAnd, static_cast<CPLValue*>($1), $3); }
  | lval OR_EQ exp { $$ = new CPAssignmentOperator(kOpOr, static_cast<CPLValue*>($1), $3); }
  | lval XOR_EQ exp { $$ = new CPAssignmentOperator(kOpXor, static_cast<CPLValue*>($1), $3); }
  | lval RSHIFT_EQ exp { $$ = new CPAssignmentOperator(kOpShr, static_cast<CPLValue*>($1), $3); }
  | lval LSHIFT_EQ exp { $$ = new CPAssignmentOperator(kOpShl, static_cast<CPLValue*>($1), $3); }
  | lval INCREMENT { $$ = new CPUnaryAssignment(kOpPostInc, static_cast<CPLValue*>($1)); }
  | lval DECREMENT { $$ = new CPUnaryAssignment(kOpPostDec, static_cast<CPLValue*>($1)); }
  ;

lval
  : IDENTIFIER
  | OUTPUT
  | lval_array_subscript
  | INCREMENT lval { $$ = new CPUnaryAssignment(kOpPreInc, static_cast<CPLValue*>($2)); }
  | DECREMENT lval { $$ = new CPUnaryAssignment(kOpPreDec, static_cast<CPLValue*>($2)); }
  | '(' lval ')' { $$ = $2; }
  ;

%%

// The names of the symbols as syntax-error messages give them.
static std::string SymbolName(yysymbol_kind_t symbol) {
  if (symbol == YYSYMBOL_YYEOF) return "$";
  if (symbol == YYSYMBOL_YYerror) return "error";
  if (symbol == YYSYMBOL_YYUNDEF) return "$undefined.";
  return yysymbol_name(symbol);
}

static int yyreport_syntax_error(const yypcontext_t* context) {
  std::string message = "parse error";
  yysymbol_kind_t expected[5];
  const int count = yypcontext_expected_tokens(context, nullptr, 0);
  if (count > 0 && count < 5) {
    yypcontext_expected_tokens(context, expected, 5);
    for (int i = 0; i < count; ++i) {
      message += i == 0 ? ", expecting " : " or ";
      message += "`" + SymbolName(expected[i]) + "'";
    }
  }
  g_pendingError = message;
  g_pendingLine = yypcontext_location(context)->first_line;
  return 0;
}

void yyerror(const char* message) {
  // Reached only when the parser stack would grow beyond its limit.
  ScanParser()->AddParseError(std::string(message) == "memory exhausted" ? "parser stack overflow" : message,
                              ScanTokenLine());
}

int ParseScript() {
  g_pendingError.clear();
  g_pendingLine = -1;
  return yyparse();
}
