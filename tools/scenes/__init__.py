"""The scene generator's parts: common.py (lesson files and scene objects every family uses),
games.py (the games menu's jogo1 .. jogo8) and cells.py (the word hunt and the colour board)."""
