" vorn macro files: *.mac holding a definition (a line that begins with "<").
" Vim takes *.mac for assembly by default, so a file with a definition in its
" first 200 lines, or a new one, is set to vornmac over that.
function! s:VornMacDetect() abort
  for line in getline(1, 200)
    if line =~# '^<'
      set filetype=vornmac
      return
    endif
  endfor
endfunction
autocmd BufNewFile *.mac,*.MAC set filetype=vornmac
autocmd BufRead *.mac,*.MAC call s:VornMacDetect()
