#!/bin/bash
# The language server in a real editor: Debian's Neovim, headless, with its built-in client,
# opens a program with a mistake and reads the diagnostic the server gives it.
# Usage: editor_test.sh STACKLSP
set -u
lsp=$(realpath "$1")
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
printf 'main()\n  count = 0\n  count = coutn + 1\n  print(count)\n' >"$work/mistake.src"
cat >"$work/init.lua" <<LUA
local id = vim.lsp.start_client({ name = 'stacklsp', cmd = { '$lsp' }, root_dir = '$work' })
vim.cmd('edit $work/mistake.src')
vim.lsp.buf_attach_client(0, id)
local ok = vim.wait(20000, function() return #vim.diagnostic.get(0) > 0 end, 50)
local out = {}
for _, d in ipairs(vim.diagnostic.get(0)) do
  table.insert(out, string.format('%d:%d %s', d.lnum + 1, d.col + 1, d.message))
end
if not ok then table.insert(out, 'no diagnostic within 20 s') end
vim.fn.writefile(out, '$work/got')
vim.cmd('qall!')
LUA
HOME=$work XDG_CONFIG_HOME=$work XDG_DATA_HOME=$work XDG_STATE_HOME=$work \
    timeout 60 nvim --headless --clean -u "$work/init.lua" </dev/null >/dev/null 2>&1
want="3:11 'coutn' is read before it is given a value; did you mean 'count'?"
got=$(cat "$work/got" 2>/dev/null)
if [ "$got" != "$want" ]; then
    echo "Neovim showed:"; echo "${got:-nothing}"; echo "expected:"; echo "$want"; exit 1
fi
echo "Neovim shows: $got"
