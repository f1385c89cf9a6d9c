Now -- one=$1 two=$2 zero=$0 hundred=$100 three=$3 twelve=$12 dollar=$
Include-File

