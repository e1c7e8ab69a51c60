" Vim syntax file for vorn macro files (*.mac).
"
" A definition begins with "<" in the first column: the trigger key (a key
" reference), "=", and the macro text in double quotes, which may run over
" lines. Inside the text "<...>" is a key reference and a backslash with one
" character an escape. Whatever follows the closing quote on its line, and
" every line that does not begin with "<", is a remark.
if exists('b:current_syntax')
  finish
endif

syntax case ignore

" Remarks: everything not matched below.
syntax match vornmacRemark /^[^<].*$/ contains=@Spell
syntax match vornmacRemark /^$/

" The trigger: the key reference at the start of a definition line.
syntax match vornmacTrigger /^<[^>]*>/ nextgroup=vornmacEquals skipwhite skipnl
syntax match vornmacEquals /=/ contained nextgroup=vornmacText skipwhite skipnl

" The macro text and what may stand in it.
syntax region vornmacText matchgroup=vornmacQuote start=/"/ skip=/\\./ end=/"/
      \ contained contains=vornmacEscape,vornmacKnownEscape,vornmacKey
      \ nextgroup=vornmacTail
" Any other character behind a backslash stands for itself.
syntax match vornmacEscape /\\\_./ contained
syntax match vornmacKnownEscape /\\[nrtbf\\]/ contained
syntax match vornmacKey /<[^>]*>/ contained
" The rest of the line after the closing quote is a remark.
syntax match vornmacTail /.*$/ contained

highlight default link vornmacRemark Comment
highlight default link vornmacTail Comment
highlight default link vornmacTrigger Function
highlight default link vornmacEquals Operator
highlight default link vornmacQuote String
highlight default link vornmacText String
highlight default link vornmacKey Special
highlight default link vornmacKnownEscape SpecialChar
highlight default link vornmacEscape SpecialChar

let b:current_syntax = 'vornmac'
